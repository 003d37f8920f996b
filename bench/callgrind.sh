#!/usr/bin/env bash
# Counts the instructions tsummary spends on one generated file, function by
# function, with valgrind's callgrind; unlike wall time, the counts repeat
# from run to run on a busy machine.
#
#   bench/callgrind.sh [OPTIONS]
#
# Options:
#   --size SIZE      size of the generated file (default 64M)
#   --reactants N    reactants (default 20)
#   --seed S         generator seed (default 1)
#   --top N          how many functions to list (default 25)
#   --dir DIR        where the temporary data directory goes (default
#                    $TMPDIR or /tmp); it is removed at the end
#   --build-dir DIR  CMake build directory (default build-callgrind in the
#                    repository); configured as Release with -g if it has no
#                    cache, so that the counts are those of the optimised
#                    tool and still carry function names
#   --keep FILE      also copy the callgrind output to FILE

script_name=callgrind.sh
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

size=64M
reactants=20
seed=1
top=25
data_parent=${TMPDIR:-/tmp}
build_dir=$repo/build-callgrind
keep=

while (($# > 0)); do
  case $1 in
    --size) size=${2:?}; shift ;;
    --reactants) reactants=${2:?}; shift ;;
    --seed) seed=${2:?}; shift ;;
    --top) top=${2:?}; shift ;;
    --dir) data_parent=${2:?}; shift ;;
    --build-dir) build_dir=${2:?}; shift ;;
    --keep) keep=${2:?}; shift ;;
    -h | --help) usage ;;
    *) echo "callgrind.sh: unknown argument $1" >&2; usage ;;
  esac
  shift
done
[[ $top =~ ^[1-9][0-9]*$ ]] || die "--top needs a positive number"

need cmake cmake
need valgrind valgrind
need callgrind_annotate valgrind

build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -- \
  tsummary tsummary_generate
make_work "$data_parent" tsummary-callgrind

input=$work/input.txt
"$build_dir/bench/tsummary_generate" --size "$size" --reactants "$reactants" \
  --seed "$seed" "$input" || die "generating the input failed"
bytes=$(stat -c %s "$input")

echo "callgrind: tsummary on one file of $size ($bytes bytes, $reactants reactants, seed $seed)"
echo "build: $build_dir ($(build_type "$build_dir"))"
out=$work/callgrind.out
valgrind --tool=callgrind --callgrind-out-file="$out" \
  "$build_dir/tsummary" "$input" >/dev/null 2>"$work/valgrind.log" ||
  { cat "$work/valgrind.log" >&2; die "tsummary failed under valgrind"; }
[[ -z $keep ]] || cp "$out" "$keep"

total=$(sed -n 's/^==[0-9]*== Collected : //p' "$work/valgrind.log")
echo "instructions: $total in all, $(awk -v t="$total" -v b="$bytes" \
  'BEGIN { printf "%.2f", t / b }') per input byte"
echo

# The annotation's listing follows its last dashed rule. Each entry is
# shortened to the source file's own name, the function, and "(...)" for its
# parameters.
listing() {
  callgrind_annotate --auto=no --threshold=100 "$@" "$out" 2>/dev/null |
    awk '/^-+$/ { rule = NR } { line[NR] = $0 }
         END { for (i = rule + 1; i <= NR; ++i) if (line[i] != "") print line[i] }' |
    sed -E -e 's# \[[^]]*\]$##' \
      -e 's#^([ 0-9,]+\( *[0-9.]+%\)  )[^ ]*/#\1#' \
      -e 's#([A-Za-z0-9_>])\(([^()]|\([^()]*\))*\)$#\1(...)#'
}

echo "top $top entries by own instructions (exclusive; code inlined from a"
echo "header is counted under that header's name):"
listing --inclusive=no | awk -v n="$top" 'NR <= n'
echo
# Inclusive counts, for the tool's own functions only; a function that is
# listed under several source files keeps its largest count.
echo "the tool's functions by instructions including their callees (inclusive):"
listing --inclusive=yes |
  awk '{ name = $0; sub(/^[ 0-9,]+\( *[0-9.]+%\)  [^:]*:/, "", name) }
       name ~ /^(tsummary::|main$)/ && !seen[name]++' |
  awk -v n="$top" 'NR <= n'
