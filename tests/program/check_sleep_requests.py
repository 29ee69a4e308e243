#!/usr/bin/env python3
"""Checks, from outside, the sleeps the built program asks the kernel for.

Usage: check_sleep_requests.py PROGRAM TEXT

Runs the program on TEXT under `strace -e trace=clock_nanosleep,nanosleep`
until its long sleep has begun, and compares the requests with the run's own
pauses: 900100 us, the banner's eighteen pauses of 555555 us, then the long
sleep's first piece, 999999 us (usleep may refuse a second or more, so the
long sleep goes in pieces). Each usleep of the program reaches the kernel as
one relative sleep, so a wrong argument anywhere between the run and the
kernel shows here. Takes the banner's real time, some 20 s.

Exits 77 (reported as skipped) only when strace is installed but may not
trace, as where ptrace is forbidden; a missing strace is a failure (.ci/run
installs it).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

EXPECTED_US = [900100] + [555555] * 18 + [999999]
# strace writes a call's entry as soon as it is made, so a sleep shows while
# it is still going on; the closing brace makes sure its numbers are whole.
REQUEST = re.compile(r"^(\d+) +(clock_nanosleep\(\w+, (\w+), |nanosleep\()"
                     r"\{tv_sec=(\d+), tv_nsec=(\d+)\}", re.MULTILINE)
GIVE_UP_S = 90


def requests(trace):
    """Returns [(pid, call, microseconds or None)] for each sleep in the trace:
    None where the request is not a relative one of whole microseconds."""
    found = []
    for m in REQUEST.finditer(trace):
        pid, call, flags, sec, nsec = m.groups()
        relative = call.startswith("nanosleep") or flags == "0"
        us = int(sec) * 1000000 + int(nsec) // 1000 if relative and int(nsec) % 1000 == 0 else None
        found.append((int(pid), m.group(0), us))
    return found


def children(pid):
    """Returns the process IDs of pid's children, as far as /proc tells."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return {int(c) for c in f.read().split()}
    except OSError:
        return set()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.splitlines()[2])
    program, text = sys.argv[1], sys.argv[2]
    if shutil.which("strace") is None:
        print("FAIL strace is not installed (Debian: strace)")
        return 1
    probe = subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("SKIP strace cannot trace here: " + probe.stderr.strip())
        return 77

    with tempfile.TemporaryDirectory(prefix="quill-strace-") as scratch:
        path = os.path.join(scratch, "trace")
        tracer = subprocess.Popen(
            ["strace", "-f", "-o", path, "-e", "trace=clock_nanosleep,nanosleep", program, text],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seen = []
        try:
            limit = time.monotonic() + GIVE_UP_S
            while len(seen) < len(EXPECTED_US) and tracer.poll() is None \
                    and time.monotonic() < limit:
                time.sleep(0.1)
                with open(path, errors="replace") as f:
                    seen = requests(f.read())
        finally:
            # The program is strace's child: ended first, so that strace
            # collects it and then ends by itself.
            for pid in children(tracer.pid) | {p for p, _, _ in seen}:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            try:
                tracer.wait(timeout=10)
            except subprocess.TimeoutExpired:
                tracer.kill()
                tracer.wait()
            errors = tracer.stderr.read().decode(errors="replace")

    got = [us for _, _, us in seen]
    if got[:len(EXPECTED_US)] == EXPECTED_US:
        print("the sleeps up to the long one were asked for as %s" % EXPECTED_US)
        return 0
    if len(got) < len(EXPECTED_US):
        print("FAIL only %d sleeps in %d s (strace said: %s)"
              % (len(got), GIVE_UP_S, errors.strip()))
    for k, (want, (_, call, us)) in enumerate(zip(EXPECTED_US, seen)):
        if us != want:
            print("FAIL sleep %d: %s... asks for %s us, not %d" % (k + 1, call, us, want))
    return 1


if __name__ == "__main__":
    sys.exit(main())
