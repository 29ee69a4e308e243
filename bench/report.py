#!/usr/bin/env python3
"""Runs benchmarks into saved results, and writes docs/performance.md's tables
from them.

Usage:
  bench/report.py run [--runs N] [--cpu CPU] BUILD_DIR...
  bench/report.py write [DOC]
  bench/report.py check [DOC]

run times bench_numeric's complement_product ratios (the benchmarks
BM_ComplementProductOverPlain_*) of each build N times (3), the builds in
turn, each run pinned to CPU with taskset when given, and saves Google
Benchmark's JSON of every run, with the machine, each build's compiler and
the load average before and after each run, to
bench/results/complement_product.json (beside it, then renamed). That takes
some seconds a run.

write puts the table rendered from the saved results into DOC
(docs/performance.md) between the lines

  <!-- bench/report.py complement_product -->
  <!-- end bench/report.py complement_product -->

and leaves the rest of DOC as it is; check exits 1 if DOC's table is not the
one the saved results give (CTest runs it), so a table typed in by hand, or
results saved without a write, do not go unnoticed.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESULTS = os.path.join(HERE, "results", "complement_product.json")
DOC = os.path.join(ROOT, "docs", "performance.md")
NAME = "complement_product"
FILTER = "^BM_ComplementProductOverPlain_"
OPERANDS = [("MixerOperands", "ratio mixer's"), ("FullOperands", "full 64-bit")]


def fail(message, status=1):
    print("report.py: " + message, file=sys.stderr)
    sys.exit(status)


def write_beside(path, text):
    """Writes text to a temporary file beside path and renames it over path."""
    directory = os.path.dirname(os.path.realpath(path))
    fd, temporary = tempfile.mkstemp(dir=directory, prefix="." + os.path.basename(path) + ".",
                                     suffix=".tmp")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        if os.path.exists(path):
            os.chmod(temporary, os.stat(path).st_mode & 0o7777)
        else:
            os.chmod(temporary, 0o644)
        os.replace(temporary, os.path.realpath(path) if os.path.exists(path) else path)
    except BaseException:
        os.unlink(temporary)
        raise


def first_line(command):
    try:
        return subprocess.run(command, capture_output=True, text=True,
                              check=True).stdout.splitlines()[0]
    except (OSError, subprocess.CalledProcessError, IndexError):
        return None


def compiler_of(build):
    """(label, version line) of the C++ compiler a CMake build directory used."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        found = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", f.read(), re.M)
    if not found:
        fail("%s: no CMAKE_CXX_COMPILER in its CMakeCache.txt" % build)
    path = found.group(1)
    version = first_line([path, "--version"]) or path
    # /usr/bin/c++ may be either: the version line says which.
    if "clang" in version:
        label = "clang++"
    elif re.match(r"(\S*[/-])?(g\+\+|c\+\+) \(", version):
        label = "g++"
    else:
        label = os.path.basename(path)
    number = re.findall(r"\b([0-9]+\.[0-9]+(?:\.[0-9]+)?)\b", version)
    return label, "%s %s" % (label, number[-1] if number else "(version unknown)")


def machine():
    model, cpus = None, 0
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("model name") and model is None:
                model = line.split(":", 1)[1].strip()
            cpus += line.startswith("processor")
    system = None
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            system = re.search(r'^PRETTY_NAME="?([^"\n]*)"?$', f.read(), re.M).group(1)
    except (OSError, AttributeError):
        pass
    return {"cpu": model, "cpus": cpus, "system": system}


def load_average():
    with open("/proc/loadavg", encoding="utf-8") as f:
        return float(f.read().split()[0])


def run(argv):
    runs, cpu, builds = 3, None, []
    k = 0
    while k < len(argv):
        if argv[k] in ("--runs", "--cpu") and k + 1 < len(argv):
            if argv[k] == "--runs":
                runs = int(argv[k + 1])
            else:
                cpu = argv[k + 1]
            k += 2
        else:
            builds.append(argv[k])
            k += 1
    if not builds or runs < 1:
        fail("usage: report.py run [--runs N] [--cpu CPU] BUILD_DIR...", 2)
    compilers = {build: compiler_of(build) for build in builds}
    saved = {"machine": machine(), "date": time.strftime("%Y-%m-%d", time.gmtime()),
             "pinned_to": cpu, "runs": []}
    for n in range(runs):
        for build in builds:
            program = os.path.join(build, "bench", "numeric", "bench_numeric")
            command = [program, "--benchmark_filter=" + FILTER, "--benchmark_format=json"]
            if cpu is not None:
                command = ["taskset", "-c", cpu] + command
            before = load_average()
            out = subprocess.run(command, capture_output=True, text=True)
            if out.returncode != 0:
                fail("%s exited with %d: %s" % (program, out.returncode, out.stderr.strip()))
            label, version = compilers[build]
            saved["runs"].append({"build": label, "compiler": version, "load_before": before,
                                  "load_after": load_average(), "result": json.loads(out.stdout)})
            print("run %d of %d, %s: done" % (n + 1, runs, version), file=sys.stderr)
    os.makedirs(os.path.dirname(RESULTS), exist_ok=True)
    write_beside(RESULTS, json.dumps(saved, indent=1, sort_keys=True) + "\n")
    return 0


def span(values, unit):
    """The lowest to the highest of values (ns), as the table prints them."""
    scale, name = (1000.0, "µs") if unit == "us" else (1.0, "ns")
    lo, hi = min(values) / scale, max(values) / scale
    digits = 2 if scale > 1 else 0
    return "%.*f–%.*f %s" % (digits, lo, digits, hi, name)


def render(saved):
    """The table and the sentence before it, from the saved results."""
    builds = []
    for r in saved["runs"]:
        if r["build"] not in [b for b, _ in builds]:
            builds.append((r["build"], r["compiler"]))
    rows = []
    for suffix, what in OPERANDS:
        for build, _ in builds:
            found = []
            for r in saved["runs"]:
                if r["build"] != build:
                    continue
                marks = [b for b in r["result"]["benchmarks"]
                         if b["name"].split("/")[0] == "BM_ComplementProductOverPlain_" + suffix]
                if len(marks) != 1:
                    raise ValueError("a run of %s without BM_ComplementProductOverPlain_%s"
                                     % (build, suffix))
                found.append(marks[0])
            if suffix == "MixerOperands":
                ratios = ", ".join("%.3f (%.3f–%.3f)" % (b["ratio_median"], b["ratio_p10"],
                                                          b["ratio_p90"]) for b in found)
                unit = "ns"
            else:
                ratios = ", ".join("%.3f" % b["ratio_median"] for b in found)
                unit = "us"
            rows.append("| %s | %s | %s | %s | %s |" % (
                what, build, ratios, span([b["routine_ns"] for b in found], unit),
                span([b["plain_ns"] for b in found], unit)))
    loads = [x for r in saved["runs"] for x in (r["load_before"], r["load_after"])]
    m = saved["machine"]
    counts = sorted({sum(1 for r in saved["runs"] if r["build"] == b) for b, _ in builds})
    pinned = (", each pinned to CPU %s with `taskset -c`" % saved["pinned_to"]
              if saved["pinned_to"] is not None else ", not pinned")
    head = ("Measured %s on %s (%d CPUs), %s; the release builds of %s; %s runs of each, "
            "the builds in turn%s; load average %.1f to %.1f (from `/proc/loadavg` before "
            "and after each run). Written by `bench/report.py write` from "
            "`bench/results/complement_product.json`:"
            % (saved["date"], m["cpu"], m["cpus"], m["system"],
               " and ".join(version for _, version in builds),
               " or ".join(str(c) for c in counts), pinned, min(loads), max(loads)))
    lines = textwrap.wrap(head, 76, break_on_hyphens=False) + ["",
             "| operands | build | ratio, median (p10 to p90), each run | routine | plain |",
             "|---|---|---|---|---|"] + rows
    return "\n".join(lines)


def block(text):
    begin = "<!-- bench/report.py %s -->\n" % NAME
    end = "<!-- end bench/report.py %s -->" % NAME
    a = text.find(begin)
    b = text.find(end, a + len(begin)) if a >= 0 else -1
    if a < 0 or b < 0:
        return None
    return a + len(begin), b


def write_or_check(argv, check):
    doc = argv[0] if argv else DOC
    if len(argv) > 1:
        fail("usage: report.py %s [DOC]" % ("check" if check else "write"), 2)
    try:
        with open(RESULTS, encoding="utf-8") as f:
            table = render(json.load(f))
        with open(doc, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        fail("%s: %s" % (e.filename, e.strerror))
    except (ValueError, KeyError, TypeError) as e:
        fail("%s: not results of report.py run: %s" % (RESULTS, e))
    where = block(text)
    if where is None:
        fail("%s: no lines marking the %s table" % (doc, NAME))
    new = text[:where[0]] + table + "\n" + text[where[1]:]
    if check:
        if new != text:
            fail("%s: the %s table is not the one bench/results/complement_product.json gives; "
                 "run bench/report.py write" % (doc, NAME))
        return 0
    if new != text:
        write_beside(doc, new)
    return 0


def main(argv):
    if argv[:1] == ["run"]:
        return run(argv[1:])
    if argv[:1] in (["write"], ["check"]):
        return write_or_check(argv[1:], argv[0] == "check")
    fail("usage: report.py run [--runs N] [--cpu CPU] BUILD_DIR... | write [DOC] | check [DOC]", 2)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
