#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for SECONDS (default 30),
# starting from the committed seeds. New inputs go to a scratch directory;
# a crash is kept in it and fails the run.
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSUMMARY_FUZZ_BUILD:-$root/build-fuzz}
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DTSUMMARY_FUZZ=ON \
  -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fields_fuzzer pass_fuzzer >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tsummary-fuzz-run-XXXXXX")
# The fuzzers run side by side, each on one processor, for the same time
# each would have alone.
targets=(fields pass)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  (cd "$scratch" && exec "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" \
     -print_final_stats=1 "$scratch/$target" "$root/fuzz/corpus/$target" \
     >"$scratch/$target.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")
    echo "${target}_fuzzer: ${runs:-?} inputs in ${seconds} s, no failure"
  else
    echo "${target}_fuzzer FAILED; log and crashing input in $scratch:"
    grep -E -A20 'property violated|ERROR|runtime error' "$scratch/$target.log" | head -40
    status=1
  fi
done
[ "$status" -eq 0 ] && rm -rf "$scratch"
exit "$status"
