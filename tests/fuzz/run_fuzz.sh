#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, all at once,
# each from its seeds in tests/fuzz/seeds/ (read only: what a run adds goes
# to a scratch corpus), and fails if any of them finds an input that crashes,
# trips a sanitizer, fails a check, leaks or hangs. An input that failed is
# kept under the scratch directory, whose path is printed.
#   tests/fuzz/run_fuzz.sh build/fuzz [SECONDS]
set -euo pipefail
build=$(realpath "$1")
seconds=${2:-25}
seeds=$(cd "$(dirname "$0")" && pwd)/seeds

# Every seed directory names a target, which must have been built.
targets=()
for dir in "$seeds"/*/; do
  t=fuzz_$(basename "$dir")
  if [ ! -x "$build/tests/fuzz/$t" ]; then
    echo "run_fuzz.sh: $t is not built in $build/tests/fuzz" >&2
    exit 1
  fi
  targets+=("$t")
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quill-fuzz.XXXXXX")
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t/corpus" "$scratch/$t/found"
  # -timeout: one input that takes this long is a hang; every one takes
  # well under a millisecond.
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$scratch/$t/found/" "$scratch/$t/corpus" "$seeds/${t#fuzz_}" \
    >"$scratch/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
for k in "${!targets[@]}"; do
  t=${targets[$k]}
  status=0
  wait "${pids[$k]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t/log")
  found=$(find "$scratch/$t/found" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "$t: FAILED (status $status, ${runs:-?} inputs run); log and input in $scratch/$t:"
    tail -n 40 "$scratch/$t/log"
    failed=1
  else
    echo "$t: ${runs:-?} inputs in ${seconds} s, nothing found"
  fi
done
if [ "$failed" -eq 0 ]; then
  rm -rf "$scratch"
fi
exit "$failed"
