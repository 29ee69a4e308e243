#!/usr/bin/env python3
"""How well the plan tool forecasts a cycle of the program's copy loop.

Usage: forecast_copy.py [--core N] [--runs K] [--cycles C] PLAN_TOOL COPY_CYCLE

The text is 32 digits: codes below 65 never sleep or spin, so a cycle is the
32 XOR waits of 99999999 iterations alone, some 1 to 3 s. Each run starts the
plan tool on that text (which measures both busy-wait rates) and, right after
it on the same core, COPY_CYCLE (bench/plan/copy_cycle.cpp), which runs the
program's own copy loop and prints how long each of its first C cycles took:
the program itself reaches the loop only after its reduction, thousands of
years on. Prints each run's forecast, the real cycles and the error of the
forecast against their mean; beside it what the forecast would have been at
spin_wait's rate, as the XOR waits were timed before they had a rate of
their own; then the median errors. Both are pinned with taskset to one core,
so that the plan measures the core the loop runs on; pick one that other
work leaves alone.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

TEXT = b"01234567890123456789012345678901"
XOR_ITERATIONS = 32 * 99999999
UNITS = {"us": 1e-6, "ms": 1e-3, "s": 1.0, "min": 60.0}


def rate(out, waits):
    """Returns the rate the plan prints for waits, in iterations a second."""
    found = re.search(r"^%s are timed at ([0-9.]+) x 10\^(\d+) iterations" % re.escape(waits),
                      out, re.MULTILINE)
    if not found:
        sys.exit("forecast_copy.py: no rate of %s in the plan" % waits)
    return float(found.group(1)) * 10 ** int(found.group(2))


def forecast(plan_tool, core, text):
    """Returns the plan's time for a cycle in seconds, the XOR wait's rate
    and spin_wait's."""
    out = subprocess.run(["taskset", "-c", str(core), plan_tool, text], check=True,
                         capture_output=True, text=True).stdout
    cycle = re.search(r"a cycle takes ([0-9.]+) (us|ms|s|min),", out)
    if not cycle:
        sys.exit("forecast_copy.py: no copy cycle in the plan")
    return (float(cycle.group(1)) * UNITS[cycle.group(2)], rate(out, "The copy loop's XOR waits"),
            rate(out, "Busy waits"))


def real_cycles(copy_cycle, core, text, cycles):
    """Returns the seconds of each of the loop's first cycles."""
    out = subprocess.run(["taskset", "-c", str(core), copy_cycle, str(cycles), text], check=True,
                         capture_output=True, text=True, timeout=60 + 30 * cycles).stdout
    return [float(line) for line in out.split()]


def main():
    parser = argparse.ArgumentParser(usage=__doc__.splitlines()[2][len("Usage: "):])
    parser.add_argument("--core", type=int, default=0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cycles", type=int, default=3)
    parser.add_argument("plan_tool")
    parser.add_argument("copy_cycle")
    args = parser.parse_args()
    errors = []
    old_errors = []
    with tempfile.TemporaryDirectory() as scratch:
        text = os.path.join(scratch, "digits.txt")
        with open(text, "wb") as f:
            f.write(TEXT)
        for k in range(args.runs):
            expected, xor_rate, spin_rate = forecast(args.plan_tool, args.core, text)
            real = real_cycles(args.copy_cycle, args.core, text, args.cycles)
            mean = statistics.mean(real)
            errors.append(100 * (expected - mean) / mean)
            old = XOR_ITERATIONS / spin_rate
            old_errors.append(100 * (old - mean) / mean)
            print("run %d: XOR rate %.3g, forecast %.3f s; real %s s (mean %.3f); error %+.1f %% "
                  "(at spin_wait's rate %.3g: %.3f s, %+.1f %%)"
                  % (k + 1, xor_rate, expected, ", ".join("%.3f" % r for r in real), mean,
                     errors[-1], spin_rate, old, old_errors[-1]), flush=True)
    print("median error %+.1f %% (at spin_wait's rate %+.1f %%)"
          % (statistics.median(errors), statistics.median(old_errors)))


if __name__ == "__main__":
    main()
