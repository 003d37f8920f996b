#!/usr/bin/env bash
# Measures tsummary against what the job cannot go below and against awk.
#
#   bench/run.sh [OPTIONS] [SIZE]     one large file (SIZE: 64M by default;
#                                     K, M, G multiply by 1024, 1024^2, 1024^3)
#   bench/run.sh --many [OPTIONS]     many small files in one invocation
#   bench/run.sh --against TOOL [OPTIONS] [SIZE]
#                                     the tool alone, against another build
#                                     of it (another commit's, say; or the
#                                     same binary, to see the noise)
#   bench/run.sh --processors LIST [OPTIONS] [SIZE]
#                                     the tool alone on the first N
#                                     processors, for each N of LIST (say
#                                     1,2,4,8)
#
# One large file: generates the input once, takes the summary block the
# tool writes for it, then runs, round after round,
#   tool     tsummary on a fresh copy of the input;
#   floor    tsummary_floor on a fresh copy: the same job done by hand with
#            nothing but what safety needs, writing the tool's summary block;
#   cp+sync  cp of the input to a new file, then sync of that file;
#   awk      bench/summary.awk with mawk on a fresh copy of the input;
# and checks after each round that the tool, the floor and the awk script
# rewrote their copies to identical bytes. Copies are made, flushed to disk
# and removed outside the timed commands. The ratios tool/floor,
# tool/(cp+sync) and awk/tool are taken round by round and reported as the
# median with the range.
#
# Against another build: generates the input once, then each round runs
# TOOL, this build's tsummary and the floor, in turn, each on a fresh copy of
# the input, checks that they rewrote it to identical bytes, and gives the
# ratios of their times pair by pair (this build's over TOOL's, and each
# tool's over the floor's): a drift of the machine's speed between rounds
# then cancels out.
#
# On N processors: generates the input once, then each round runs the tool
# pinned to processors 0 to N-1 (taskset) for each N in turn, each on a fresh
# copy of the input, checks that every run rewrote it to the same bytes, and
# gives per N the median time, its ratio to the first N's (taken pair by
# pair) and the peak memory: how the run gains, and what it holds, as the
# processors it may use grow.
#
# Many files: generates FILES files of FILE_SIZE once; each round times one
# tsummary invocation over fresh copies of all of them, then the bare safe
# rewrite of fresh copies of the same files (tsummary_safe_rewrite), then
# measures in the same round what one fsync of a file of that size costs
# (tsummary_fsync_cost).
#
# Options:
#   --cold           the input read from disk, not from the page cache: its
#                    cached pages are dropped before every timed run
#                    (posix_fadvise DONTNEED, through dd iflag=nocache)
#   --cold-all       like --cold, but all of the system's caches are dropped
#                    (echo 3 > /proc/sys/vm/drop_caches; root only, and it
#                    slows whatever else runs on the machine)
#   --no-awk         one large file: leaves out the awk script
#   --rounds N       counted rounds (default 5)
#   --warmup N       rounds run first and not counted (default 1): the first
#                    runs after a pause pay for memory the system has not
#                    handed out for a while
#   --reactants N    reactants per file (default 20)
#   --seed S         generator seed (default 1)
#   --files N        --many: number of files (default 2000)
#   --file-size B    --many: size of each file (default 16K)
#   --dir DIR        where the temporary data directory goes (default
#                    $TMPDIR or /tmp); it is removed at the end
#   --build-dir DIR  CMake build directory (default build-bench in the
#                    repository); configured as Release if it has no cache
#
# Each run is timed as a whole process: wall time from bash's EPOCHREALTIME
# around GNU time, which reports the peak resident memory (its %M, in KiB).

script_name=run.sh
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mode=size
size=64M
rounds=5
warmup=1
reactants=20
seed=1
files=2000
file_size=16K
data_parent=${TMPDIR:-/tmp}
build_dir=$repo/build-bench
cold=no
with_awk=yes

while (($# > 0)); do
  case $1 in
    --many) mode=many ;;
    --cold) cold=one-file ;;
    --cold-all) cold=all ;;
    --no-awk) with_awk=no ;;
    --against) mode=against; reference=${2:?}; shift ;;
    --processors) mode=processors; processor_counts=${2:?}; shift ;;
    --rounds) rounds=${2:?}; shift ;;
    --warmup) warmup=${2:?}; shift ;;
    --reactants) reactants=${2:?}; shift ;;
    --seed) seed=${2:?}; shift ;;
    --files) files=${2:?}; shift ;;
    --file-size) file_size=${2:?}; shift ;;
    --dir) data_parent=${2:?}; shift ;;
    --build-dir) build_dir=${2:?}; shift ;;
    -h | --help) usage ;;
    -*) echo "run.sh: unknown option $1" >&2; usage ;;
    *) size=$1 ;;
  esac
  shift
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "--rounds needs a positive number"
[[ $warmup =~ ^[0-9]+$ ]] || die "--warmup needs a number"
[[ $files =~ ^[1-9][0-9]*$ ]] || die "--files needs a positive number"

need cmake cmake
need mawk mawk
need cmp diffutils
need cp coreutils
need sync coreutils
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian package: time)"
((BASH_VERSINFO[0] >= 5)) || die "bash 5 or later is needed (EPOCHREALTIME)"

# --- build -----------------------------------------------------------------
build "$build_dir" -DCMAKE_BUILD_TYPE=Release -- tsummary tsummary_generate \
  tsummary_fsync_cost tsummary_safe_rewrite tsummary_floor
build_type=$(build_type "$build_dir")
tool=$build_dir/tsummary
generate=$build_dir/bench/tsummary_generate
fsync_cost=$build_dir/bench/tsummary_fsync_cost
safe_rewrite=$build_dir/bench/tsummary_safe_rewrite
floor=$build_dir/bench/tsummary_floor
awk_script=$script_dir/summary.awk

# --- data directory --------------------------------------------------------
make_work "$data_parent" tsummary-bench

# --- measuring -------------------------------------------------------------
# measure CMD...: runs CMD with its output discarded; sets run_us (wall
# microseconds) and run_kib (peak resident KiB). A failing CMD stops all.
measure() {
  local start end
  start=$EPOCHREALTIME
  if ! /usr/bin/time -f '%M' -o "$work/time.out" "$@" >/dev/null; then
    cat "$work/time.out" >&2
    die "failed: $*"
  fi
  end=$EPOCHREALTIME
  run_us=$((${end/./} - ${start/./}))
  run_kib=$(tail -n 1 "$work/time.out")
}

# median NUMBER...: the median, with 4 significant digits.
median() {
  printf '%s\n' "$@" | sort -g | awk '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.4g", m }'
}

maximum() {
  printf '%s\n' "$@" | sort -g | tail -n 1
}

# divide A B [FORMAT]
divide() {
  awk -v a="$1" -v b="$2" -v f="${3:-%.3f}" 'BEGIN { printf f, a / b }'
}

seconds() { divide "$1" 1000000 "%.3f"; }

# The current round's label; warm-up rounds are not counted.
round_label() {
  if ((round < 1)); then echo warm-up; else echo "$round"; fi
}

# Discards freed blocks and dirty pages of the previous run before the next
# one is timed, so that no run pays for another's leftovers.
settle() { sync; }

# Gives the next run the same start as any other: memory that was just in
# use and freed. On a virtual machine, memory left unused for a while is
# handed back to the host, and touching it again costs far more than
# reusing pages just freed, which would otherwise favour whichever command
# happens to follow one that freed a lot. Writes, then deletes, a scratch
# file of twice the input's size (the most a run keeps in the page cache).
recycle() {
  head -c "$((2 * $1))" /dev/zero >"$work/recycle"
  rm -f "$work/recycle"
  settle
}

# With --cold, takes FILE, about to be read by the next timed run, out of
# the page cache; with --cold-all, every file.
case $cold in
  one-file) cold_method="posix_fadvise DONTNEED (dd iflag=nocache) on the input before every timed run" ;;
  all)
    [[ -w /proc/sys/vm/drop_caches ]] || die "--cold-all needs root"
    cold_method="echo 3 > /proc/sys/vm/drop_caches before every timed run" ;;
  *) cold_method="none: the input stays in the page cache (warm)" ;;
esac
make_cold() {
  [[ $cold != no ]] || return 0
  # Dirty pages cannot be dropped.
  sync
  if [[ $cold == all ]]; then
    echo 3 >/proc/sys/vm/drop_caches
  else
    dd if="$1" iflag=nocache count=0 status=none
  fi
}

# before_run FILE: what every timed run that reads FILE starts from.
before_run() {
  recycle "$bytes"
  make_cold "$1"
}

# rotated ROUND NAME...: the names, starting from a different one each
# round. Where a run comes in its round changes its time (on the machine
# these scripts were written on, the second of two runs of one binary was
# half as slow again as the first), so every contender takes every place in
# turn.
rotated() {
  local round=$1
  shift
  local count=$# i
  local -a names=("$@")
  for ((i = 0; i < count; ++i)); do
    echo "${names[((round + warmup + i) % count)]}"
  done
}

# ratio_summary RATIO...: the median and the range.
ratio_summary() {
  local sorted
  sorted=$(printf '%s\n' "$@" | sort -g)
  echo "median $(median "$@") (range $(head -n 1 <<<"$sorted") to $(tail -n 1 <<<"$sorted"))"
}

# --- one large file --------------------------------------------------------
# summary_line LABEL MEDIAN_US PEAK_KIB (uses $bytes)
summary_line() {
  printf '%-24s %10s %10s %16s\n' "$1" "$(seconds "$2")" \
    "$(divide "$bytes" "$2" %.1f)" "$3"
}

# make_input PATH: generates the one large file, cached; sets `bytes`.
make_input() {
  "$generate" --size "$size" --reactants "$reactants" --seed "$seed" "$1" ||
    die "generating the input failed"
  bytes=$(stat -c %s "$1")
  cat "$1" >/dev/null
  settle
}

# make_block TOOL INPUT BLOCK: writes to BLOCK the summary block TOOL puts in
# front of INPUT's lines, found from the lengths: what the rewritten file
# holds beyond the input and one CR per line. The floor writes it, so that
# its result can be compared with the tool's.
make_block() {
  cp "$2" "$work/block-source.txt"
  "$1" "$work/block-source.txt" >/dev/null || die "tsummary failed on the input"
  local line_feeds
  line_feeds=$(tr -cd '\n' <"$2" | wc -c)
  head -c "$(($(stat -c %s "$work/block-source.txt") - bytes - line_feeds))" \
    "$work/block-source.txt" >"$3"
  rm -f "$work/block-source.txt"
  settle
}

# same_bytes A B WHAT: stops the benchmark when A and B differ.
same_bytes() {
  if ! cmp "$1" "$2" >&2; then
    echo "run.sh: MISMATCH in round $round: $3 rewrote the file differently" >&2
    exit 1
  fi
}

run_size() {
  local input=$work/input.txt block=$work/summary-block bytes
  make_input "$input"
  make_block "$tool" "$input" "$block"

  echo "tsummary benchmark: one file of $size ($bytes bytes, $reactants reactants, seed $seed), $rounds rounds after $warmup warm-up"
  echo "build: $build_dir ($build_type); data: $work"
  echo "cold input: $cold_method"
  echo
  printf '%-7s %10s %10s %10s %10s %12s %12s %12s\n' round tool_s floor_s \
    cp_sync_s awk_s tool_KiB floor_KiB awk_KiB

  local -a tool_us=() floor_us=() copy_us=() awk_us=()
  local -a tool_kib=() floor_kib=() copy_kib=() awk_kib=()
  local -a tool_per_floor=() tool_per_copy=() awk_per_tool=()
  local round
  local -a contenders=(tool floor copy)
  [[ $with_awk == yes ]] && contenders+=(awk)
  local contender
  for ((round = 1 - warmup; round <= rounds; ++round)); do
    for contender in $(rotated "$round" "${contenders[@]}"); do
      case $contender in
        tool)
          cp "$input" "$work/tool.txt"
          before_run "$work/tool.txt"
          measure "$tool" "$work/tool.txt"
          tool_us+=("$run_us") tool_kib+=("$run_kib") ;;
        floor)
          cp "$input" "$work/floor.txt"
          before_run "$work/floor.txt"
          measure "$floor" --summary "$block" "$work/floor.txt"
          floor_us+=("$run_us") floor_kib+=("$run_kib") ;;
        copy)
          before_run "$input"
          # shellcheck disable=SC2016 # $1 and $2 are expanded by that sh
          measure sh -c 'cp -- "$1" "$2" && sync -- "$2"' sh "$input" "$work/copy.txt"
          copy_us+=("$run_us") copy_kib+=("$run_kib")
          rm -f "$work/copy.txt" ;;
        awk)
          cp "$input" "$work/awk.txt"
          before_run "$work/awk.txt"
          measure mawk -f "$awk_script" "$work/awk.txt"
          awk_us+=("$run_us") awk_kib+=("$run_kib") ;;
      esac
    done
    same_bytes "$work/tool.txt" "$work/floor.txt" "tsummary and tsummary_floor"
    if [[ $with_awk == yes ]]; then
      same_bytes "$work/tool.txt" "$work/awk.txt" "tsummary and summary.awk"
      awk_per_tool+=("$(divide "${awk_us[-1]}" "${tool_us[-1]}" %.4f)")
    else
      awk_us+=(0) awk_kib+=(0)
    fi
    rm -f "$work/tool.txt" "$work/floor.txt" "$work/awk.txt"

    tool_per_floor+=("$(divide "${tool_us[-1]}" "${floor_us[-1]}" %.4f)")
    tool_per_copy+=("$(divide "${tool_us[-1]}" "${copy_us[-1]}" %.4f)")
    printf '%-7s %10s %10s %10s %10s %12s %12s %12s\n' "$(round_label)" \
      "$(seconds "${tool_us[-1]}")" "$(seconds "${floor_us[-1]}")" \
      "$(seconds "${copy_us[-1]}")" "$(seconds "${awk_us[-1]}")" \
      "${tool_kib[-1]}" "${floor_kib[-1]}" "${awk_kib[-1]}"
    if ((round < 1)); then
      tool_us=() floor_us=() copy_us=() awk_us=()
      tool_kib=() floor_kib=() copy_kib=() awk_kib=()
      tool_per_floor=() tool_per_copy=() awk_per_tool=()
    fi
  done

  echo
  printf '%-24s %10s %10s %16s\n' "" median_s MB/s peak_RSS_KiB
  summary_line "tsummary" "$(median "${tool_us[@]}")" "$(maximum "${tool_kib[@]}")"
  summary_line "floor (tsummary_floor)" "$(median "${floor_us[@]}")" \
    "$(maximum "${floor_kib[@]}")"
  summary_line "cp + sync" "$(median "${copy_us[@]}")" \
    "$(maximum "${copy_kib[@]}")"
  if [[ $with_awk == yes ]]; then
    summary_line "awk (mawk summary.awk)" "$(median "${awk_us[@]}")" \
      "$(maximum "${awk_kib[@]}")"
  fi
  echo
  echo "tool/floor     (per-round ratios): $(ratio_summary "${tool_per_floor[@]}")"
  echo "tool/(cp+sync) (per-round ratios): $(ratio_summary "${tool_per_copy[@]}")"
  if [[ $with_awk == yes ]]; then
    echo "awk/tool       (per-round ratios): $(ratio_summary "${awk_per_tool[@]}")"
    echo "rewritten files identical (tsummary vs tsummary_floor and summary.awk): yes, all $rounds rounds"
  else
    echo "rewritten files identical (tsummary vs tsummary_floor): yes, all $rounds rounds"
  fi
}

# --- against another build -------------------------------------------------
run_against() {
  [[ -x $reference ]] || die "--against needs an executable tsummary: $reference"
  local input=$work/input.txt block=$work/summary-block bytes
  make_input "$input"
  make_block "$tool" "$input" "$block"

  echo "tsummary benchmark: one file of $size ($bytes bytes, $reactants reactants, seed $seed), $rounds pairs after $warmup warm-up"
  echo "reference: $reference"
  echo "this build: $tool ($build_type); data: $work"
  echo "cold input: $cold_method"
  echo
  printf '%-7s %12s %12s %12s %10s %10s %10s\n' round reference_s this_s \
    floor_s this/ref ref/floor this/floor

  local -a reference_us=() this_us=() floor_us=() ratio=()
  local -a reference_per_floor=() this_per_floor=()
  local round
  local contender
  for ((round = 1 - warmup; round <= rounds; ++round)); do
    for contender in $(rotated "$round" reference this floor); do
      cp "$input" "$work/$contender.txt"
      before_run "$work/$contender.txt"
      case $contender in
        reference)
          measure "$reference" "$work/reference.txt"
          reference_us+=("$run_us") ;;
        this)
          measure "$tool" "$work/this.txt"
          this_us+=("$run_us") ;;
        floor)
          measure "$floor" --summary "$block" "$work/floor.txt"
          floor_us+=("$run_us") ;;
      esac
    done
    same_bytes "$work/reference.txt" "$work/this.txt" "the two builds"
    same_bytes "$work/this.txt" "$work/floor.txt" "tsummary and tsummary_floor"
    rm -f "$work/reference.txt" "$work/this.txt" "$work/floor.txt"
    ratio+=("$(divide "${this_us[-1]}" "${reference_us[-1]}" %.4f)")
    reference_per_floor+=("$(divide "${reference_us[-1]}" "${floor_us[-1]}" %.4f)")
    this_per_floor+=("$(divide "${this_us[-1]}" "${floor_us[-1]}" %.4f)")
    printf '%-7s %12s %12s %12s %10s %10s %10s\n' "$(round_label)" \
      "$(seconds "${reference_us[-1]}")" "$(seconds "${this_us[-1]}")" \
      "$(seconds "${floor_us[-1]}")" "${ratio[-1]}" \
      "${reference_per_floor[-1]}" "${this_per_floor[-1]}"
    if ((round < 1)); then
      reference_us=() this_us=() floor_us=() ratio=()
      reference_per_floor=() this_per_floor=()
    fi
  done
  echo
  echo "medians: reference $(seconds "$(median "${reference_us[@]}")") s, this build $(seconds "$(median "${this_us[@]}")") s, floor $(seconds "$(median "${floor_us[@]}")") s"
  local sorted
  sorted=$(printf '%s\n' "${ratio[@]}" | sort -g | tr '\n' ' ')
  echo "this/reference pair by pair: median $(median "${ratio[@]}"); all: $sorted"
  echo "reference/floor: $(ratio_summary "${reference_per_floor[@]}")"
  echo "this/floor:      $(ratio_summary "${this_per_floor[@]}")"
}

# --- on N processors -------------------------------------------------------
run_processors() {
  [[ $processor_counts =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]] ||
    die "--processors needs a list of counts, such as 1,2,4,8"
  need taskset util-linux
  local -a counts
  IFS=, read -r -a counts <<<"$processor_counts"
  local available count
  available=$(nproc --all)
  for count in "${counts[@]}"; do
    ((count <= available)) || die "--processors: this machine has $available processors, not $count"
  done
  local input=$work/input.txt bytes
  make_input "$input"

  echo "tsummary benchmark: one file of $size ($bytes bytes, $reactants reactants, seed $seed), on ${counts[*]} processors, $rounds rounds after $warmup warm-up"
  echo "build: $build_dir ($build_type); data: $work"
  echo "cold input: $cold_method"
  echo
  printf '%-7s' round
  for count in "${counts[@]}"; do printf ' %9s %9s' "${count}cpu_s" "${count}cpu_KiB"; done
  echo

  local -A run_us_of=() run_kib_of=() ratio_of=()
  local round first=${counts[0]}
  for ((round = 1 - warmup; round <= rounds; ++round)); do
    local -A round_us=() round_kib=()
    for count in $(rotated "$round" "${counts[@]}"); do
      cp "$input" "$work/run-$count.txt"
      before_run "$work/run-$count.txt"
      measure taskset -c "0-$((count - 1))" "$tool" "$work/run-$count.txt"
      round_us[$count]=$run_us round_kib[$count]=$run_kib
      if ((round >= 1)); then
        run_us_of[$count]+=" $run_us" run_kib_of[$count]+=" $run_kib"
      fi
    done
    printf '%-7s' "$(round_label)"
    for count in "${counts[@]}"; do
      same_bytes "$work/run-$first.txt" "$work/run-$count.txt" "the runs on $first and $count processors"
      printf ' %9s %9s' "$(seconds "${round_us[$count]}")" "${round_kib[$count]}"
      if ((round >= 1)); then
        ratio_of[$count]+=" $(divide "${round_us[$count]}" "${round_us[$first]}" %.4f)"
      fi
    done
    echo
    rm -f "$work"/run-*.txt
  done

  echo
  printf '%-12s %10s %10s %-40s %14s\n' processors median_s MB/s "time / on $first (pair by pair)" peak_RSS_KiB
  for count in "${counts[@]}"; do
    # shellcheck disable=SC2086 # the lists are words
    printf '%-12s %10s %10s %-40s %14s\n' "$count" \
      "$(seconds "$(median ${run_us_of[$count]})")" \
      "$(divide "$bytes" "$(median ${run_us_of[$count]})" %.1f)" \
      "$(ratio_summary ${ratio_of[$count]})" "$(maximum ${run_kib_of[$count]})"
  done
  echo "rewritten files identical on every count of processors: yes, all $rounds rounds"
}

# --- many small files ------------------------------------------------------
run_many() {
  local pristine=$work/pristine fsync_dir=$work/fsync
  mkdir -p "$pristine" "$fsync_dir"
  local i name
  for ((i = 1; i <= files; ++i)); do
    printf -v name '%s/f%05d.txt' "$pristine" "$i"
    "$generate" --size "$file_size" --reactants "$reactants" \
      --seed "$((seed * 100000 + i))" "$name" || die "generating $name failed"
  done
  local -a inputs=("$pristine"/f*.txt)
  local file_bytes
  file_bytes=$(stat -c %s "${inputs[0]}")
  cat "${inputs[@]}" >/dev/null
  settle

  echo "tsummary benchmark: $files files of $file_size (first one $file_bytes bytes, $reactants reactants), one invocation, $rounds rounds after $warmup warm-up"
  echo "build: $build_dir ($build_type); data: $work"
  echo
  printf '%-7s %10s %12s %13s %14s %13s %13s %16s\n' round tool_s \
    per_file_ms bare_file_ms file_fsync_ms dir_fsync_ms free_old_ms \
    safe_rewrite_ms

  local -a per_file_us=() bare_us=() file_fsync_us=() dir_fsync_us=()
  local -a free_us=() rewrite_us=()
  local -a per_fsync=() per_rewrite=() per_bare=() tool_kib=()
  local round copies
  for ((round = 1 - warmup; round <= rounds; ++round)); do
    copies=$work/round$round
    cp -r "$pristine" "$copies"
    settle
    local -a targets=("$copies"/f*.txt)
    measure "$tool" "${targets[@]}"
    local invocation_us=$run_us
    tool_kib+=("$run_kib")
    per_file_us+=("$(divide "$invocation_us" "$files" %.1f)")

    if ((round == 1 - warmup)); then
      # Spot check: every 50th file against summary.awk.
      local k
      for ((k = 0; k < files; k += 50)); do
        cp "${inputs[k]}" "$work/check.txt"
        mawk -f "$awk_script" "$work/check.txt" || die "summary.awk failed"
        if ! cmp "${targets[k]}" "$work/check.txt" >&2; then
          echo "run.sh: MISMATCH: tsummary and summary.awk rewrote ${inputs[k]##*/} differently" >&2
          exit 1
        fi
      done
      rm -f "$work/check.txt"
    fi
    rm -rf "$copies"
    settle

    # The same files rewritten safely and nothing else, in the same way.
    cp -r "$pristine" "$copies"
    settle
    local -a bare_targets=("$copies"/f*.txt)
    measure "$safe_rewrite" "${bare_targets[@]}"
    bare_us+=("$(divide "$run_us" "$files" %.1f)")
    rm -rf "$copies"
    settle

    local costs key value
    costs=$("$fsync_cost" --bytes "$file_bytes" "$fsync_dir") ||
      die "tsummary_fsync_cost failed"
    while read -r key value; do
      case $key in
        file_fsync_us) file_fsync_us+=("$value") ;;
        dir_fsync_us) dir_fsync_us+=("$value") ;;
        free_replaced_us) free_us+=("$value") ;;
        safe_rewrite_us) rewrite_us+=("$value") ;;
      esac
    done <<<"$costs"
    per_fsync+=("$(divide "${per_file_us[-1]}" "${file_fsync_us[-1]}" %.4f)")
    per_rewrite+=("$(divide "${per_file_us[-1]}" "${rewrite_us[-1]}" %.4f)")
    per_bare+=("$(divide "${per_file_us[-1]}" "${bare_us[-1]}" %.4f)")
    printf '%-7s %10s %12s %13s %14s %13s %13s %16s\n' "$(round_label)" \
      "$(seconds "$invocation_us")" \
      "$(divide "${per_file_us[-1]}" 1000 %.3f)" \
      "$(divide "${bare_us[-1]}" 1000 %.3f)" \
      "$(divide "${file_fsync_us[-1]}" 1000 %.3f)" \
      "$(divide "${dir_fsync_us[-1]}" 1000 %.3f)" \
      "$(divide "${free_us[-1]}" 1000 %.3f)" \
      "$(divide "${rewrite_us[-1]}" 1000 %.3f)"
    if ((round < 1)); then
      per_file_us=() bare_us=() file_fsync_us=() dir_fsync_us=() free_us=()
      rewrite_us=() per_fsync=() per_rewrite=() per_bare=() tool_kib=()
    fi
  done

  echo
  local file_label="one fsync of a new $file_bytes-byte file"
  echo "medians over $rounds rounds:"
  printf '  %-48s %9s ms\n' \
    "tsummary, time per file" \
    "$(divide "$(median "${per_file_us[@]}")" 1000 %.3f)" \
    "bare safe rewrite of the same files, per file" \
    "$(divide "$(median "${bare_us[@]}")" 1000 %.3f)" \
    "$file_label" "$(divide "$(median "${file_fsync_us[@]}")" 1000 %.3f)" \
    "one fsync of its directory after the rename" \
    "$(divide "$(median "${dir_fsync_us[@]}")" 1000 %.3f)" \
    "freeing the replaced file (its last close)" \
    "$(divide "$(median "${free_us[@]}")" 1000 %.3f)" \
    "whole safe rewrite of such a file" \
    "$(divide "$(median "${rewrite_us[@]}")" 1000 %.3f)"
  echo "  (safe rewrite: create, write, fsync, rename, fsync of the directory,"
  echo "   close of the replaced file)"
  printf '  %-48s %9s KiB\n' "tsummary, peak resident memory" \
    "$(maximum "${tool_kib[@]}")"
  echo "time per file / one file fsync    (median of per-round ratios): $(median "${per_fsync[@]}")"
  echo "time per file / whole safe rewrite (median of per-round ratios): $(median "${per_rewrite[@]}")"
  echo "time per file / bare safe rewrite of the same files (median of per-round ratios): $(median "${per_bare[@]}")"
  echo "spot check (every 50th file, tsummary vs summary.awk): identical"
}

case $mode in
  many) run_many ;;
  against) run_against ;;
  processors) run_processors ;;
  *) run_size ;;
esac
