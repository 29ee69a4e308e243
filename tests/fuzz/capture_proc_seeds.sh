#!/usr/bin/env bash
# Captures the /proc seeds of the parsers' fuzz targets from real processes:
# a release build of the program in its opening stage, a copy of it whose
# name holds spaces and parentheses, and a kernel thread.
#   tests/fuzz/capture_proc_seeds.sh build/release/quillobrantix
set -euo pipefail
program=$(realpath "$1")
tree=$(cd "$(dirname "$0")/../.." && pwd)
seeds=$tree/tests/fuzz/seeds
sample=$tree/examples/sample.txt
mkdir -p "$seeds"/{proc_stat,proc_schedstat,proc_io,proc_maps,cmdline}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$program" "$sample" >/dev/null &
pid=$!
cp "$program" "$scratch/q) (x y"
(cd "$scratch" && exec "./q) (x y" "$sample" "second arg" >/dev/null) &
odd=$!
# Well inside the opening sleep of 0.9 s, past the exec.
sleep 0.5
cp "/proc/$pid/stat" "$seeds/proc_stat/running"
cp "/proc/$pid/schedstat" "$seeds/proc_schedstat/running"
cp "/proc/$pid/io" "$seeds/proc_io/running"
cp "/proc/$pid/maps" "$seeds/proc_maps/running"
cp "/proc/$pid/cmdline" "$seeds/cmdline/running"
cp "/proc/$odd/stat" "$seeds/proc_stat/odd_name"
cp "/proc/$odd/cmdline" "$seeds/cmdline/three_args"
kill "$pid" "$odd"
wait "$pid" "$odd" 2>/dev/null || true

# A kernel thread (kthreadd): no executable, PF_KTHREAD in its flags.
cp /proc/2/stat "$seeds/proc_stat/kernel_thread"
cp /proc/2/schedstat "$seeds/proc_schedstat/kernel_thread"
