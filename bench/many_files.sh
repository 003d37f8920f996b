#!/usr/bin/env bash
# Times tsummary over many small files in one run against the same files
# rewritten safely one after another.
#
#   bench/many_files.sh [OPTIONS]
#
# Generates FILES files of FILE_SIZE once, then, round after round, each on
# fresh copies of them (made and flushed to disk outside the timing):
#   tool   one tsummary invocation over all the files;
#   safe   tsummary_safe_rewrite over all the files, in one process: for
#          each in turn, a copy, its fsync, the rename, the directory's fsync;
# the two taking turns at going first, so that neither always follows the
# other. Reports each round's ratio safe/tool (above 1: the tool is faster)
# and their median and range.
#
# Then one more run of the tool, under strace -f -T, shows how much of a run
# the order of the files keeps to one thread: the time the thread that puts
# the files in place spends in the calls of that part (the last look's
# fstat/open/fcntl, the swap or rename, the directory's fsync), over the
# whole traced run. strace slows every call, so this is a share, not a time.
#
# Options:
#   --rounds N       counted rounds (default 5)
#   --files N        number of files (default 2000)
#   --file-size B    size of each file (default 16K)
#   --reactants N    reactants per file (default 20)
#   --no-trace       skip the traced run
#   --one-cpu        runs both on CPU 0 alone (taskset): the files in flight
#                    mostly wait for the disk, so one CPU gains from them too
#   --dir DIR        where the temporary data directory goes (default
#                    $TMPDIR or /tmp); it is removed at the end
#   --build-dir DIR  CMake build directory (default build-bench in the
#                    repository); configured as Release if it has no cache

script_name=many_files.sh
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

rounds=5
files=2000
file_size=16K
reactants=20
trace=1
pin=()
data_parent=${TMPDIR:-/tmp}
build_dir=$repo/build-bench

while (($# > 0)); do
  case $1 in
    --rounds) rounds=${2:?}; shift ;;
    --files) files=${2:?}; shift ;;
    --file-size) file_size=${2:?}; shift ;;
    --reactants) reactants=${2:?}; shift ;;
    --no-trace) trace=0 ;;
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
((BASH_VERSINFO[0] >= 5)) || die "bash 5 or later is needed (EPOCHREALTIME)"

build "$build_dir" -DCMAKE_BUILD_TYPE=Release -- tsummary tsummary_generate \
  tsummary_safe_rewrite
tool=$build_dir/tsummary
generate=$build_dir/bench/tsummary_generate
safe_rewrite=$build_dir/bench/tsummary_safe_rewrite

make_work "$data_parent" tsummary-many
pristine=$work/pristine
mkdir -p "$pristine"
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

# timed CMD...: runs CMD on the fresh copy's files, output discarded; sets
# run_us, its wall time in microseconds.
timed() {
  fresh
  local start end
  start=$EPOCHREALTIME
  "${pin[@]}" "$@" "$work/copy"/f*.txt >/dev/null || die "failed: $1"
  end=$EPOCHREALTIME
  run_us=$((${end/./} - ${start/./}))
}

echo "many_files.sh: $files files of $file_size, $rounds rounds; build $build_dir${pin:+; on CPU 0 alone}"
printf '%-6s %10s %10s %10s\n' round tool_s safe_s safe/tool
ratios=()
for ((round = 1; round <= rounds; ++round)); do
  if ((round % 2)); then
    timed "$tool"; tool_us=$run_us
    timed "$safe_rewrite"; safe_us=$run_us
  else
    timed "$safe_rewrite"; safe_us=$run_us
    timed "$tool"; tool_us=$run_us
  fi
  ratio=$(awk -v s="$safe_us" -v t="$tool_us" 'BEGIN { printf "%.3f", s / t }')
  ratios+=("$ratio")
  awk -v r="$round" -v t="$tool_us" -v s="$safe_us" -v q="$ratio" \
    'BEGIN { printf "%-6d %10.3f %10.3f %10s\n", r, t / 1e6, s / 1e6, q }'
done
printf '%s\n' "${ratios[@]}" | sort -g | awk '
  { v[NR] = $1 }
  END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "safe/tool: median %.3f, range %.3f to %.3f\n", m, v[1], v[NR] }'

if ((trace)) && command -v strace >/dev/null 2>&1; then
  fresh
  start=$EPOCHREALTIME
  "${pin[@]}" strace -f -T -qq -o "$work/trace" -e trace=fsync,renameat2,renameat,fcntl,openat,newfstatat,fstat \
    "$tool" "$work/copy"/f*.txt >/dev/null || die "the traced run failed"
  end=$EPOCHREALTIME
  whole_us=$((${end/./} - ${start/./}))
  # The first line is the main thread's: its process id is the thread's.
  main=$(awk 'NR == 1 { print $1; exit }' "$work/trace")
  # The main thread's calls after the work ahead began (its own reading of
  # files, when nothing was ahead, is not the in-order part, but is small
  # and counted anyway, as an upper bound).
  awk -v main="$main" -v whole="$whole_us" '
    $1 == main && match($0, /<[0-9.]+>$/) {
      t += substr($0, RSTART + 1, RLENGTH - 2)
    }
    END { printf "in-order share (traced run, main thread in fsync/rename/look calls): %.1f%% of %.3f s\n",
                 100 * t * 1e6 / whole, whole / 1e6 }' "$work/trace"
fi
