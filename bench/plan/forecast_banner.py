#!/usr/bin/env python3
"""How well the plan tool forecasts the end of the program's banner.

Usage: forecast_banner.py [--core N] [--runs K] PLAN_TOOL PROGRAM TEXT

Each run starts the plan tool (which measures the busy-wait rate) and, right
after it on the same core, the program itself; it reads the program's output
until the 72 bytes of the banner are in, notes when the last one came, and
stops the program. A run takes about as long as the banner, some 16 to 22 s.
Prints each run's forecast, the real time and the error, then the median
error. Both are pinned with taskset to one core, so that the plan measures
the core the program runs on; pick one that other work leaves alone.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

BANNER_BYTES = 72
UNITS = {"us": 1e-6, "ms": 1e-3, "s": 1.0, "min": 60.0}


def forecast(plan_tool, core, text):
    """Returns the plan's time for the banner's end in seconds, and its rate
    line."""
    out = subprocess.run(["taskset", "-c", str(core), plan_tool, text], check=True,
                         capture_output=True, text=True).stdout
    end = re.search(r"^Banner: .* to ([0-9.]+) (us|ms|s|min)$", out, re.MULTILINE)
    if not end:
        sys.exit("forecast_banner.py: no banner line in the plan")
    rate = re.search(r"timed at (.*?) iterations a second", out)
    return float(end.group(1)) * UNITS[end.group(2)], rate.group(1) if rate else "?"


def banner_end(program, core, text):
    """Returns the seconds from the program's start to its banner's last
    byte."""
    start = time.monotonic()
    run = subprocess.Popen(["taskset", "-c", str(core), program, text], stdout=subprocess.PIPE)
    try:
        got = 0
        while got < BANNER_BYTES:
            chunk = os.read(run.stdout.fileno(), BANNER_BYTES - got)
            if not chunk:
                sys.exit("forecast_banner.py: the program's output ended early")
            got += len(chunk)
        return time.monotonic() - start
    finally:
        run.kill()
        run.wait()


def main():
    parser = argparse.ArgumentParser(usage=__doc__.splitlines()[2][len("Usage: "):])
    parser.add_argument("--core", type=int, default=0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("plan_tool")
    parser.add_argument("program")
    parser.add_argument("text")
    args = parser.parse_args()
    errors = []
    for k in range(args.runs):
        expected, rate = forecast(args.plan_tool, args.core, args.text)
        real = banner_end(args.program, args.core, args.text)
        errors.append(100 * (expected - real) / real)
        print("run %d: rate %s a second, forecast %.2f s, real %.2f s, error %+.1f %%"
              % (k + 1, rate, expected, real, errors[-1]), flush=True)
    print("median error %+.1f %%" % statistics.median(errors))


if __name__ == "__main__":
    main()
