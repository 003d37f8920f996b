#!/usr/bin/env bash
# Times tsummary over many small files three ways, against the same files
# rewritten safely one after another.
#
#   bench/many_files.sh [OPTIONS]
#
# Generates FILES files of FILE_SIZE once, then, round after round, each on
# fresh copies of them (made and flushed to disk outside the timing):
#   tool    one tsummary call over all the files;
#   recipe  the README's `summarise` recipe, exactly as the README gives it
#           (find | xargs, 100 names a call, 4 calls at a time);
#   safe    tsummary_safe_rewrite over all the files, in one process: for
#           each in turn, a copy, its fsync, the rename, the directory's
#           fsync: the yardstick;
# each round starting from the next of the three, so that every one takes
# every place in turn. Reports each one's wall time per round and, at the
# end, the median and range of tool/safe and recipe/safe (below 1: faster
# than the bare safe rewrite).
#
# Options:
#   --rounds N       counted rounds (default 6: a multiple of 3)
#   --files N        number of files (default 2000)
#   --file-size B    size of each file (default 16K)
#   --reactants N    reactants per file (default 20)
#   --one-cpu        runs all three on CPU 0 alone (taskset)
#   --dir DIR        where the temporary data directory goes (default
#                    $TMPDIR or /tmp); it is removed at the end
#   --build-dir DIR  CMake build directory (default build-bench in the
#                    repository); configured as Release if it has no cache

script_name=many_files.sh
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

rounds=6
files=2000
file_size=16K
reactants=20
pin=()
data_parent=${TMPDIR:-/tmp}
build_dir=$repo/build-bench

while (($# > 0)); do
  case $1 in
    --rounds) rounds=${2:?}; shift ;;
    --files) files=${2:?}; shift ;;
    --file-size) file_size=${2:?}; shift ;;
    --reactants) reactants=${2:?}; shift ;;
    --one-cpu) pin=(taskset -c 0) ;;
    --dir) data_parent=${2:?}; shift ;;
    --build-dir) build_dir=${2:?}; shift ;;
    -h | --help) usage ;;
    *) echo "many_files.sh: unknown option $1" >&2; usage ;;
  esac
  shift
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "--rounds needs a positive number"
[[ $files =~ ^[1-9][0-9]*$ ]] || die "--files needs a positive number"
need cmake cmake
need sync coreutils
need xargs findutils
((BASH_VERSINFO[0] >= 5)) || die "bash 5 or later is needed (EPOCHREALTIME)"

build "$build_dir" -DCMAKE_BUILD_TYPE=Release -- tsummary tsummary_generate \
  tsummary_safe_rewrite
tool=$build_dir/tsummary
generate=$build_dir/bench/tsummary_generate
safe_rewrite=$build_dir/bench/tsummary_safe_rewrite

# The recipe as the README gives it, run by a shell that finds this build's
# tool first on its PATH.
recipe_code=$(awk '
  $0 == "<!-- recipe: summarise -->" { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$repo/README.md")
[[ -n $recipe_code ]] || die "the summarise recipe is not in README.md"

make_work "$data_parent" tsummary-many
pristine=$work/pristine
mkdir -p "$pristine" "$work/bin"
ln -s "$tool" "$work/bin/tsummary"
# The recipe's last line runs it on `data`; here it runs on the copy.
printf '%s\n' "${recipe_code%find data*}" \
  'find copy -type f -name "*.txt" -print0 | summarise' >"$work/recipe.sh"
for ((i = 1; i <= files; ++i)); do
  printf -v name '%s/f%05d.txt' "$pristine" "$i"
  "$generate" --size "$file_size" --reactants "$reactants" --seed "$i" "$name" ||
    die "generating $name failed"
done
sync

# fresh: a new copy of the files in $work/copy, on disk before any timing.
fresh() {
  rm -rf "$work/copy"
  cp -r "$pristine" "$work/copy"
  sync
}

# timed NAME: runs contender NAME on the fresh copy's files, output
# discarded; sets run_us, its wall time in microseconds.
timed() {
  fresh
  local start end
  start=$EPOCHREALTIME
  case $1 in
    tool) "${pin[@]}" "$tool" "$work/copy"/f*.txt >/dev/null ;;
    recipe) (cd "$work" && PATH="$work/bin:$PATH" "${pin[@]}" bash recipe.sh) ;;
    safe) "${pin[@]}" "$safe_rewrite" "$work/copy"/f*.txt >/dev/null ;;
  esac || die "failed: $1"
  end=$EPOCHREALTIME
  run_us=$((${end/./} - ${start/./}))
  # Every file was rewritten, once: the tool's first line is in front.
  if [[ $1 != safe ]]; then
    [[ $(head -c 11 "$work/copy/f00001.txt") == "#TotalTime " ]] || die "$1 left f00001.txt unsummarised"
    [[ ! -e $work/failed.list ]] || die "$1: some files failed"
  fi
}

contenders=(tool recipe safe)
echo "many_files.sh: $files files of $file_size, $rounds rounds; build $build_dir${pin:+; on CPU 0 alone}"
printf '%-6s %10s %10s %10s\n' round tool_s recipe_s safe_s
tool_ratios=()
recipe_ratios=()
for ((round = 1; round <= rounds; ++round)); do
  declare -A took=()
  for ((k = 0; k < 3; ++k)); do
    name=${contenders[(round + k) % 3]}
    timed "$name"
    took[$name]=$run_us
  done
  tool_ratios+=("$(awk -v a="${took[tool]}" -v b="${took[safe]}" 'BEGIN { printf "%.3f", a / b }')")
  recipe_ratios+=("$(awk -v a="${took[recipe]}" -v b="${took[safe]}" 'BEGIN { printf "%.3f", a / b }')")
  awk -v r="$round" -v t="${took[tool]}" -v p="${took[recipe]}" -v s="${took[safe]}" \
    'BEGIN { printf "%-6d %10.3f %10.3f %10.3f\n", r, t / 1e6, p / 1e6, s / 1e6 }'
  unset took
done
summary() {
  sort -g | awk -v label="$1" '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%s: median %.3f, range %.3f to %.3f\n", label, m, v[1], v[NR] }'
}
printf '%s\n' "${tool_ratios[@]}" | summary "tool/safe"
printf '%s\n' "${recipe_ratios[@]}" | summary "recipe/safe"
