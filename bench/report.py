#!/usr/bin/env python3
"""Runs benchmarks into saved results, and writes docs/performance.md's tables
from them.

Usage:
  bench/report.py run [--table NAME]... [--runs N] [--cpu CPU] BUILD_DIR...
  bench/report.py write [DOC]
  bench/report.py check [DOC]
  bench/report.py list

Each table of TABLES below names a benchmark binary (relative to a build
directory), its Google Benchmark filter and options, the source files whose
code it times, the number of runs it takes by default, and the function that
renders it. list prints the tables with the benchmarks they run.

run runs each named table's benchmarks (every table when no --table is
given) for each build N times (the table's own count when no --runs is
given), the builds in turn, each run pinned to CPU with taskset when given,
and saves Google Benchmark's JSON of every run, with the machine, each
build's compiler, the load average before and after each run and the sha256
of each source file the table times, to bench/results/NAME.json (beside it,
then renamed). A table whose benchmarks are long (mix_by_ratio_full,
rate_windows) runs once by default.

write puts each table rendered from its saved results into DOC
(docs/performance.md) between the lines

  <!-- bench/report.py NAME -->
  <!-- end bench/report.py NAME -->

and leaves the rest of DOC as it is (it writes nothing when a marked table
has no saved results, or is one it does not know). check (CTest runs it; it
needs neither a build nor a run) exits 1 when a marked table is not the one
its saved results give, when a marked table has no saved results or saved
results have no marked table, or when a source file a table times is not
what it was when its results were saved: a table typed in by hand, results
saved without a write, and code changed since its figures were measured do
not go unnoticed.

Adding a table: an entry in TABLES and a renderer, then run, then the two
marker lines in DOC, then write.
"""

import glob
import hashlib
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESULTS = os.path.join(HERE, "results")
DOC = os.path.join(ROOT, "docs", "performance.md")
BEGIN = re.compile(r"^<!-- bench/report\.py (\S+) -->\n", re.M)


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


# --- what a table's figures are taken from -------------------------------------------


def mark(run, name):
    """The entry of benchmark name (its run name without /iterations:N) in a
    saved run: the median of its repetitions when it was repeated."""
    found = []
    for b in run["result"]["benchmarks"]:
        if re.sub(r"/iterations:\d+", "", b["run_name"]) != name:
            continue
        if b["run_type"] == "aggregate" and b.get("aggregate_name") != "median":
            continue
        found.append(b)
    if len(found) != 1:
        raise ValueError("a run of %s with %d entries of %s" % (run["build"], len(found), name))
    return found[0]


def builds_of(saved):
    """(label, compiler version) of each build, in the order they ran."""
    builds = []
    for r in saved["runs"]:
        if (r["build"], r["compiler"]) not in builds:
            builds.append((r["build"], r["compiler"]))
    return builds


def marks(saved, build, name):
    """name's entries in every saved run of build, in the order they ran."""
    return [mark(r, name) for r in saved["runs"] if r["build"] == build]


UNITS = [(1e9, "s"), (1e6, "ms"), (1e3, "µs"), (1.0, "ns")]


def ns_of(entry, field="real_time"):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
    return entry[field] * scale


def figure(x):
    """x to three significant figures (two decimals at most below 10)."""
    if x <= 0:
        return "%.2f" % x
    return "%.*f" % (min(2, max(0, 2 - int(math.floor(math.log10(x))))), x)


def times(values):
    """Nanoseconds, in the unit of their median: '434, 436, 431 ns'."""
    middle = sorted(values)[len(values) // 2]
    scale, unit = next((s, u) for s, u in UNITS if middle >= s or s == 1.0)
    return "%s %s" % (", ".join(figure(v / scale) for v in values), unit)


def span(values, unit):
    """The lowest to the highest of values (ns) in µs or ns."""
    scale, name = (1000.0, "µs") if unit == "us" else (1.0, "ns")
    lo, hi = min(values) / scale, max(values) / scale
    digits = 2 if scale > 1 else 0
    return "%.*f–%.*f %s" % (digits, lo, digits, hi, name)


def ratios(entries, spread=True):
    """Each run's median ratio, with its 10th to 90th percentile."""
    if not spread:
        return ", ".join("%.3f" % b["ratio_median"] for b in entries)
    return ", ".join("%.3f (%.3f–%.3f)" % (b["ratio_median"], b["ratio_p10"], b["ratio_p90"])
                     for b in entries)


def median(values):
    v = sorted(values)
    return (v[(len(v) - 1) // 2] + v[len(v) // 2]) / 2


def measured(saved, name, what):
    """The sentence before a table: when, where, with what, and how."""
    builds = builds_of(saved)
    loads = [x for r in saved["runs"] for x in (r["load_before"], r["load_after"])]
    m = saved["machine"]
    counts = sorted({sum(1 for r in saved["runs"] if r["build"] == b) for b, _ in builds})
    runs = " or ".join(str(c) for c in counts)
    pinned = (", each pinned to CPU %s with `taskset -c`" % saved["pinned_to"]
              if saved["pinned_to"] is not None else ", not pinned")
    head = ("Measured %s on %s (%d CPUs), %s; the release builds of %s; %s run%s of each "
            "(`%s`)%s%s; load average %.1f to %.1f (from `/proc/loadavg` before and after "
            "each run); written by `bench/report.py write` from `bench/results/%s.json`%s"
            % (saved["date"], m["cpu"], m["cpus"], m["system"],
               " and ".join(version for _, version in builds), runs,
               "" if counts == [1] else "s", " ".join(saved["command"]),
               ", the builds in turn" if len(builds) > 1 else "", pinned,
               min(loads), max(loads), name, ". " + what if what else ":"))
    return textwrap.wrap(head, 76, break_on_hyphens=False, break_long_words=False) + [""]


def table(head, rows):
    return ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)] + [
        "| " + " | ".join(row) + " |" for row in rows]


def paragraph(text):
    return [""] + textwrap.wrap(text, 76, break_on_hyphens=False, break_long_words=False)


# --- the renderers ------------------------------------------------------------------


def render_complement_product(saved):
    rows = []
    for suffix, what in [("MixerOperands", "ratio mixer's"), ("FullOperands", "full 64-bit")]:
        for build, _ in builds_of(saved):
            found = marks(saved, build, "BM_ComplementProductOverPlain_" + suffix)
            unit = "ns" if suffix == "MixerOperands" else "us"
            rows.append([what, build, ratios(found, suffix == "MixerOperands"),
                         span([b["routine_ns"] for b in found], unit),
                         span([b["plain_ns"] for b in found], unit)])
    return measured(saved, "complement_product", "") + table(
        ["operands", "build", "ratio, median (p10 to p90), each run", "routine", "plain"], rows)


# quad_sqrt's classes of input, as bench_quad_sqrt names them, and the most of
# sqrtq's time each may take.
QUAD_SQRT_CLASSES = [("Integers", "integers as quad", 0.45),
                     ("Normals", "positive normals, every exponent", 0.60),
                     ("WholeDomain", "every pattern, and zeros, subnormals, inf, NaN", 0.60)]


def render_quad_sqrt(saved):
    rows = []
    for suffix, what, target in QUAD_SQRT_CLASSES:
        for build, _ in builds_of(saved):
            throughput = marks(saved, build, "BM_QuadSqrtOverSqrtq_%s_Throughput" % suffix)
            latency = marks(saved, build, "BM_QuadSqrtOverSqrtq_%s_Latency" % suffix)
            medians = [b["ratio_median"] for b in throughput + latency]
            rows.append([what, build, "%.2f" % target, ratios(throughput), ratios(latency),
                         "yes" if max(medians) <= target else "no",
                         span([b["routine_ns"] for b in throughput], "ns") + ", "
                         + span([b["routine_ns"] for b in latency], "ns"),
                         span([b["sqrtq_ns"] for b in throughput], "ns") + ", "
                         + span([b["sqrtq_ns"] for b in latency], "ns")])
    return measured(saved, "quad_sqrt", "") + table(
        ["inputs", "build", "target", "throughput: ratio, median (p10 to p90), each run",
         "latency: the same", "every median at most the target",
         "`quad_sqrt` ns, throughput, latency", "`sqrtq` ns, the same"], rows)


QUAD_SQRT_STEPS = [("Multiply", "a product, hx * y0"), ("Subtract", "the difference 1.5 - p"),
                   ("Add", "a sum, r + q"), ("Divide", "a quotient, x / s1"),
                   ("Nothing", "the chain's own step (the first operand passed on)")]


def render_quad_sqrt_steps(saved):
    rows = []
    for suffix, what in QUAD_SQRT_STEPS:
        rows.append([what] + [times([ns_of(b) for b in marks(saved, build,
                                                              "BM_UnpackedChain_" + suffix)])
                              for build, _ in builds_of(saved)])
    return measured(saved, "quad_sqrt_steps", "") + table(
        ["operation, on the operands the sequence gives it"]
        + ["%s, each run" % build for build, _ in builds_of(saved)], rows)


# The banner's busy waits and the first wait of the message block's reduction,
# in iterations (the run's own figures: README.md, tests/support/run_facts.py).
BANNER_ITERATIONS = 14545417919
FIRST_REDUCTION_WAIT = 10580613405907674550
YEAR_S = 365.25 * 86400


def render_spin_wait(saved):
    rows, rates = [], []
    for build, _ in builds_of(saved):
        found = [b["iterations_per_second"] for b in marks(saved, build, "BM_SpinWait/16777216")]
        rates += found
        rows.append([build, ", ".join("%.2f" % (r / 1e9) for r in found)])
    lines = measured(saved, "spin_wait", "`BM_SpinWait` with 2^24 iterations a call, the "
                     "median of 5 repetitions.") + table(
        ["build", "× 10^9 iterations a second, each run"], rows)
    return lines + paragraph(
        "At these rates the banner's %d iterations of busy waits take %.1f to %.1f s, and the "
        "first wait of the message block's reduction alone, %d iterations, would take %d to "
        "%d years." % (BANNER_ITERATIONS, BANNER_ITERATIONS / max(rates),
                       BANNER_ITERATIONS / min(rates), FIRST_REDUCTION_WAIT,
                       round(FIRST_REDUCTION_WAIT / max(rates) / YEAR_S),
                       round(FIRST_REDUCTION_WAIT / min(rates) / YEAR_S)))


def render_wait_steadiness(saved):
    rows = []
    for wait, name in [("`spin_wait`", "BM_SpinWaitCyclesAfterSleep"),
                       ("XOR wait", "BM_XorWaitCyclesAfterSleep")]:
        for build, _ in builds_of(saved):
            found = marks(saved, build, name)
            rows.append([wait, build,
                         ", ".join("%.2f" % b["cycles_per_iteration_median"] for b in found),
                         ", ".join("%.2f" % b["cycles_per_iteration_p90"] for b in found),
                         "%.2f to %.2f" % (min(b["cycles_per_iteration_min"] for b in found),
                                           max(b["cycles_per_iteration_max"] for b in found))])
    return measured(saved, "wait_steadiness", "Cycles per iteration:") + table(
        ["wait", "build", "medians", "90th percentiles", "lowest to highest chunk"], rows)


# (benchmark, what it times, the counter of its time per unit or None for
# its time per iteration)
MIXER_CALLS = [
    ("BM_MixByRatioPass", "one pass of `mix_by_ratio`", None),
    ("BM_ScaleRatio", "the pass's ratio term alone", None),
    ("BM_RootSearchAttempt", "one search attempt of `mix_by_roots` (of a bounded call of 2^20)",
     "s_per_attempt"),
    ("BM_RootSearchFourDraws", "its four `random()` draws alone", None),
    ("BM_RootSearchAttemptLiteral", "an attempt of the literal search, which rounds a root",
     "s_per_attempt"),
    ("BM_RootWindow", "finding a target's window (the five targets of a call in turn)", None),
    ("BM_RootStepUpwardsLiteral", "the literal step upwards from the target's square", None),
    ("BM_MixByRootsCallWithImmediateHits", "a `mix_by_roots` call whose searches all hit at once",
     None),
    ("BM_MixByRootsCallWithImmediateHitsLiteral", "the same call of the literal routine", None),
]


def render_mixer_calls(saved):
    builds = builds_of(saved)
    rows = []
    for name, what, counter in MIXER_CALLS:
        row = ["`%s`" % name, what]
        for build, _ in builds:
            found = marks(saved, build, name)
            row.append(times([b[counter] * 1e9 if counter else ns_of(b) for b in found]))
        rows.append(row)
    return measured(saved, "mixer_calls", "Medians of 5 repetitions, the time per call "
                    "(per attempt for the attempts):") + table(
        ["benchmark", "what", *("%s, each run" % b for b, _ in builds)], rows)


def render_mix_by_ratio_full(saved):
    rows = [[build, times([ns_of(b) for b in marks(saved, build, "BM_MixByRatioFull")])]
            for build, _ in builds_of(saved)]
    return measured(saved, "mix_by_ratio_full", "`BM_MixByRatioFull`, the whole call of "
                    "10^8 passes from the block of the full-run test, one iteration:") + table(
        ["build", "the whole call"], rows)


def render_root_search_over_draws(saved):
    rows = []
    for build, _ in builds_of(saved):
        found = marks(saved, build, "BM_RootSearchAttemptOverFourDraws")
        rows.append([build, ratios(found), ", ".join(
            "%.1f/%.1f" % (b["attempt_ns"], b["four_draws_ns"]) for b in found) + " ns"])
    return measured(saved, "root_search_over_draws", "") + table(
        ["build", "attempts over four draws, median (p10 to p90), each run",
         "per attempt against four draws, each run"], rows)


PASS_TARGET = 0.34  # the pass's time over the plain pass's that the mixer's work aimed at


def render_ratio_pass_over_plain(saved):
    rows, passes, plain = [], [], []
    for build, _ in builds_of(saved):
        products = marks(saved, build, "BM_ComplementProductOverPlain_RecordedOperands")
        found = marks(saved, build, "BM_MixByRatioPassOverPlainPass")
        passes.append("%.3f with %s" % (median([b["ratio_median"] for b in found]), build))
        plain += [b["plain_pass_ns"] for b in found]
        rows.append([build, ratios(products),
                     "%s, %s" % (span([b["routine_ns"] for b in products], "ns"),
                                 span([b["plain_ns"] for b in products], "ns")),
                     ratios(found),
                     "%s, %s" % (span([b["pass_ns"] for b in found], "ns"),
                                 span([b["plain_pass_ns"] for b in found], "ns"))])
    first = saved["runs"][0]
    calls = mark(first, "BM_ComplementProductOverPlain_RecordedOperands")["calls"]
    general = mark(first, "BM_ComplementProductOverPlain_RecordedOperands")["general_levels"]
    lines = measured(saved, "ratio_pass_over_plain", "") + table(
        ["build", "`complement_product` / plain recursion", "routine, plain",
         "`mix_by_ratio_pass` / plain pass", "pass, plain pass"], rows)
    return lines + paragraph(
        "The recorded pairs make %.1f recursive calls (%.1f with the top one) and %.1f general "
        "levels a product. The pass over the plain pass, the median of the runs' medians: %s, "
        "against the %.2f aimed at, which would leave %.0f to %.0f ns for the whole pass."
        % (calls - 1, calls, general, " and ".join(passes), PASS_TARGET,
           PASS_TARGET * min(plain), PASS_TARGET * max(plain)))


def render_branch_sites(saved):
    sites = mark(saved["runs"][0], "BM_BranchSitesOfTheRecordedProducts")
    levels = sorted((int(k.rsplit("_", 1)[1]), v) for k, v in sites.items()
                    if k.startswith("misses_at_level_"))
    lines = measured(saved, "branch_sites", "`BM_BranchSitesOfTheRecordedProducts` counts "
                     "(the same in every run) and `BM_BranchMissCost` times:")
    lines += table(["pairs a product at branch sites", "bits their outcomes carry",
                    "misses of the likelier guess", "by level"],
                   [["%.1f" % sites["nodes"], "%.0f" % sites["site_entropy_bits"],
                     "%.1f" % sites["majority_misses"],
                     ", ".join("%.1f at %d" % (v, k) for k, v in levels)]])
    costs, each = [], []
    for build, _ in builds_of(saved):
        found = [b["miss_ns"] for b in marks(saved, build, "BM_BranchMissCost")]
        each += found
        costs.append("%s ns with %s" % (", ".join("%.1f" % x for x in found), build))
    return lines + paragraph(
        "A miss costs %s, each run, so those misses alone would take %.0f to %.0f ns a product."
        % ("; ".join(costs), sites["majority_misses"] * min(each),
           sites["majority_misses"] * max(each)))


def signed(form, *values):
    """form % values with the minus sign the prose uses."""
    return (form % values).replace("-", "−")


def render_rate_windows(saved):
    rows, took = [], []
    for build, version in builds_of(saved):
        for wait in ["spin_wait", "xor_wait"]:
            for b in marks(saved, build, "BM_ShortAgainstLongWindows/" + wait):
                took.append(b["short_s"])
                rows.append(["%s, `%s`" % (version, wait), signed("%+.2f %%", b["ratio_median"]),
                             signed("%+.1f, %+.1f %%", b["ratio_q1"], b["ratio_q3"]),
                             signed("%+.1f, %+.1f %%", b["ratio_min"], b["ratio_max"]),
                             "%.1f %%" % b["short_iqr"], "%.1f %%" % b["long_iqr"]])
    return measured(saved, "rate_windows", "") + table(
        ["build, wait", "median of short / long − 1", "quartiles", "min, max", "`short_iqr`",
         "`long_iqr`"], rows) + paragraph(
        "One measurement with the plan's windows (`short_s`, the median of a run) took "
        "%.3f to %.3f s." % (min(took), max(took)))


WATCH = [("BM_OneSample", "one sample read and interpreted (`/proc/PID/stat`, `schedstat`, "
          "`io`, the counter) and its line of `--watch` output"),
         ("BM_OpenProcess", "opening the process: its executable's notes and sections, its maps"),
         ("BM_PlayRoad", "playing the run's plan (the fork that records its calls)")]


def render_watch(saved):
    builds = builds_of(saved)
    rows = [["`%s`" % name, what] + [times([ns_of(b, "cpu_time") for b in
                                            marks(saved, build, name)]) for build, _ in builds]
            for name, what in WATCH]
    return measured(saved, "watch", "CPU time, medians of 5 repetitions, on a program the "
                    "benchmark starts and stops itself (pinned with it):") + table(
        ["benchmark", "what", *("%s, each run" % b for b, _ in builds)], rows)


# --- the tables ---------------------------------------------------------------------

# What the mixers' tables time: the mixers, the product they call, the
# oracles they are set against, and the harness.
QUAD_SQRT_CODE = ["src/numeric/quad_sqrt*", "src/numeric/unpacked_quad.h"]
QUAD_SQRT = QUAD_SQRT_CODE + ["bench/support/interleaved_ratio.h"]
MIXERS = ["bench/mixers/bench_mixers.cpp", "bench/support/interleaved_ratio.h", "src/mixers/*",
          "src/numeric/complement_product*", "tests/oracles/plain_complement_product.h",
          "tests/oracles/plain_ratio_pass.h", "tests/oracles/literal_mix_by_roots.h"]
# The root-search mixer takes its roots from quad_sqrt.
ROOTS = MIXERS + QUAD_SQRT_CODE
WAITS = ["src/common/spin_wait.cpp", "src/common/xor_wait.cpp", "src/common/pacing.h",
         "src/common/spin_count_section.h"]
REPEATED = ["--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]

TABLES = {
    "complement_product": dict(
        binary="bench/numeric/bench_numeric", filter="^BM_ComplementProductOverPlain_",
        options=[], runs=3, render=render_complement_product,
        sources=["bench/numeric/bench_numeric.cpp", "src/numeric/complement_product*",
                 "tests/oracles/plain_complement_product.h", "bench/support/interleaved_ratio.h"]),
    "quad_sqrt": dict(
        binary="bench/numeric/bench_quad_sqrt", filter="^BM_QuadSqrtOverSqrtq_", options=[],
        runs=3, render=render_quad_sqrt, sources=["bench/numeric/bench_quad_sqrt.cpp"] + QUAD_SQRT),
    "quad_sqrt_steps": dict(
        binary="bench/numeric/bench_quad_sqrt", filter="^BM_UnpackedChain_", options=REPEATED,
        runs=3, render=render_quad_sqrt_steps,
        sources=["bench/numeric/bench_quad_sqrt.cpp"] + QUAD_SQRT),
    "spin_wait": dict(
        binary="bench/common/bench_spin_wait", filter="^BM_SpinWait/16777216$",
        options=REPEATED, runs=3, render=render_spin_wait,
        sources=["bench/common/bench_spin_wait.cpp"] + WAITS),
    "wait_steadiness": dict(
        binary="bench/common/bench_spin_wait", filter="CyclesAfterSleep", options=[], runs=3,
        render=render_wait_steadiness, sources=["bench/common/bench_spin_wait.cpp"] + WAITS),
    "mixer_calls": dict(
        binary="bench/mixers/bench_mixers",
        filter="^BM_(%s)$" % "|".join(name[3:] for name, _, _ in MIXER_CALLS),
        options=REPEATED, runs=3, render=render_mixer_calls, sources=ROOTS),
    "mix_by_ratio_full": dict(
        binary="bench/mixers/bench_mixers", filter="^BM_MixByRatioFull", options=[], runs=1,
        render=render_mix_by_ratio_full, sources=MIXERS),
    "root_search_over_draws": dict(
        binary="bench/mixers/bench_mixers", filter="^BM_RootSearchAttemptOverFourDraws",
        options=[], runs=3, render=render_root_search_over_draws, sources=ROOTS),
    "ratio_pass_over_plain": dict(
        binary="bench/mixers/bench_mixers",
        filter="^BM_(ComplementProductOverPlain_RecordedOperands|MixByRatioPassOverPlainPass)",
        options=[], runs=3, render=render_ratio_pass_over_plain, sources=MIXERS),
    "branch_sites": dict(
        binary="bench/mixers/bench_mixers",
        filter="^BM_(BranchSitesOfTheRecordedProducts|BranchMissCost)", options=[], runs=3,
        render=render_branch_sites, sources=MIXERS),
    "rate_windows": dict(
        binary="bench/plan/bench_rate_windows", filter="", options=[], runs=1,
        render=render_rate_windows,
        sources=["bench/plan/rate_windows.cpp", "tools/plan/plan/measure_rate.*",
                 "tools/plan/plan/program_clock.cpp", "src/common/monotonic_clock.*"] + WAITS),
    "watch": dict(
        binary="bench/plan/bench_watch", filter="", options=REPEATED, runs=3,
        render=render_watch,
        sources=["bench/plan/bench_watch.cpp", "tools/plan/watch/*", "tools/plan/proc/*",
                 "tools/plan/elf/*", "tools/plan/plan/run_road.*", "tools/plan/plan/plan_run.*"]),
}


def command_of(name):
    t = TABLES[name]
    return ([t["binary"]] + (["--benchmark_filter=" + t["filter"]] if t["filter"] else [])
            + t["options"])


def source_digests(name):
    """{path: sha256 of its contents} of the files the table times."""
    digests = {}
    for pattern in TABLES[name]["sources"]:
        paths = sorted(glob.glob(os.path.join(ROOT, pattern)))
        if not paths:
            raise OSError("no file matches %s" % pattern)
        for path in paths:
            with open(path, "rb") as f:
                digests[os.path.relpath(path, ROOT)] = hashlib.sha256(f.read()).hexdigest()
    return digests


# --- run ----------------------------------------------------------------------------


def first_line(command):
    try:
        return subprocess.run(command, capture_output=True, text=True,
                              check=True).stdout.splitlines()[0]
    except (OSError, subprocess.CalledProcessError, IndexError):
        return None


def compiler_of(build):
    """(label, version line) of the C++ compiler a CMake build directory used."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            found = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", f.read(), re.M)
    except OSError as e:
        fail("%s: %s" % (e.filename, e.strerror))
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


USAGE_RUN = "usage: report.py run [--table NAME]... [--runs N] [--cpu CPU] BUILD_DIR..."


def run(argv):
    runs, cpu, names, builds = None, None, [], []
    k = 0
    while k < len(argv):
        if argv[k] in ("--runs", "--cpu", "--table"):
            if k + 1 == len(argv):
                fail(USAGE_RUN, 2)
            value = argv[k + 1]
            if argv[k] == "--runs":
                if not value.isdigit() or int(value) < 1:
                    fail("--runs: not a count of runs: %s" % value, 2)
                runs = int(value)
            elif argv[k] == "--cpu":
                cpu = value
            elif value not in TABLES:
                fail("--table: no table %s (report.py list names them)" % value, 2)
            else:
                names.append(value)
            k += 2
        elif argv[k].startswith("-"):
            fail("unknown option %s\n%s" % (argv[k], USAGE_RUN), 2)
        else:
            builds.append(argv[k])
            k += 1
    if not builds:
        fail(USAGE_RUN, 2)
    compilers = {build: compiler_of(build) for build in builds}
    for name in names or list(TABLES):
        command = command_of(name)
        try:
            digests = source_digests(name)
        except OSError as e:
            fail("%s: %s" % (name, e))
        saved = {"machine": machine(), "date": time.strftime("%Y-%m-%d", time.gmtime()),
                 "pinned_to": cpu, "command": command, "sources": digests, "runs": []}
        count = runs or TABLES[name]["runs"]
        for n in range(count):
            for build in builds:
                line = [os.path.join(build, command[0])] + command[1:] + [
                    "--benchmark_format=json"]
                if cpu is not None:
                    line = ["taskset", "-c", cpu] + line
                before = load_average()
                try:
                    out = subprocess.run(line, capture_output=True, text=True)
                except OSError as e:
                    fail("%s: %s" % (line[0], e.strerror))
                if out.returncode != 0:
                    fail("%s exited with %d: %s" % (line[0], out.returncode, out.stderr.strip()))
                label, version = compilers[build]
                saved["runs"].append({"build": label, "compiler": version,
                                      "load_before": before, "load_after": load_average(),
                                      "result": json.loads(out.stdout)})
                print("%s: run %d of %d, %s: done" % (name, n + 1, count, version),
                      file=sys.stderr)
        try:
            TABLES[name]["render"](saved)
        except (ValueError, KeyError, TypeError, IndexError) as e:
            print("report.py: %s: the runs do not give its table (%s)" % (name, e),
                  file=sys.stderr)
        os.makedirs(RESULTS, exist_ok=True)
        write_beside(os.path.join(RESULTS, name + ".json"),
                     json.dumps(saved, indent=1, sort_keys=True) + "\n")
    return 0


# --- write and check ----------------------------------------------------------------


def blocks(text):
    """[(name, start of its table, end of its table)] of DOC's marked tables."""
    found = []
    for begin in BEGIN.finditer(text):
        name = begin.group(1)
        end = text.find("<!-- end bench/report.py %s -->" % name, begin.end())
        if end < 0:
            fail("no line <!-- end bench/report.py %s --> after its table" % name)
        found.append((name, begin.end(), end))
    return found


def saved_results(name):
    path = os.path.join(RESULTS, name + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return None
    except OSError as e:
        fail("%s: %s" % (path, e.strerror))
    except ValueError as e:
        fail("%s: not results of report.py run: %s" % (path, e))


def stale_sources(name, saved):
    """What has changed in the files the table times since its runs."""
    now = source_digests(name)
    then = saved.get("sources", {})
    changed = sorted(p for p in set(now) | set(then) if now.get(p) != then.get(p))
    return changed


def write_or_check(argv, check):
    doc = argv[0] if argv else DOC
    if len(argv) > 1:
        fail("usage: report.py %s [DOC]" % ("check" if check else "write"), 2)
    try:
        with open(doc, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        fail("%s: %s" % (e.filename, e.strerror))
    problems, new, at = [], [], 0
    marked = blocks(text)
    for name, start, end in marked:
        new.append(text[at:start])
        at = end
        saved = saved_results(name) if name in TABLES else None
        if name not in TABLES:
            problems.append("%s: a table %s, which report.py does not know" % (doc, name))
        elif saved is None:
            problems.append("%s: the %s table has no saved runs (bench/results/%s.json); run "
                            "bench/report.py run --table %s BUILD_DIR..." % (doc, name, name, name))
        else:
            try:
                rendered = "\n".join(TABLES[name]["render"](saved)) + "\n"
            except (ValueError, KeyError, TypeError, IndexError) as e:
                fail("bench/results/%s.json: not results of report.py run: %s" % (name, e))
            new.append(rendered)
            if check and rendered != text[start:end]:
                problems.append("%s: the %s table is not the one bench/results/%s.json gives; "
                                "run bench/report.py write" % (doc, name, name))
            try:
                changed = stale_sources(name, saved) if check else []
            except OSError as e:
                changed = ["(%s)" % e]
            if changed:
                problems.append("the code the %s table times has changed since its runs were "
                                "saved (%s); run bench/report.py run --table %s BUILD_DIR... and "
                                "bench/report.py write" % (name, ", ".join(changed), name))
            continue
        new.append(text[start:end])
    new.append(text[at:])
    names = {name for name, _, _ in marked}
    for path in sorted(glob.glob(os.path.join(RESULTS, "*.json"))):
        name = os.path.basename(path)[:-len(".json")]
        if name not in names:
            problems.append("bench/results/%s.json: saved runs that no table of %s shows"
                            % (name, doc))
    if problems and (check or any("has no saved runs" in p or "does not know" in p
                                  for p in problems)):
        for p in problems:
            print("report.py: " + p, file=sys.stderr)
        return 1
    if not check and "".join(new) != text:
        write_beside(doc, "".join(new))
    return 0


def list_tables():
    try:
        for name, t in TABLES.items():
            print("%s: %s, %d run%s" % (name, " ".join(command_of(name)), t["runs"],
                                        "" if t["runs"] == 1 else "s"))
        sys.stdout.flush()
    except OSError as e:
        # Standard output unwritable (a full disk, a closed pipe): a failure,
        # said once, with no traceback.
        sys.stdout = None
        fail("write error: %s" % e.strerror)
    return 0


def main(argv):
    if argv[:1] == ["run"]:
        return run(argv[1:])
    if argv[:1] in (["write"], ["check"]):
        return write_or_check(argv[1:], argv[0] == "check")
    if argv == ["list"]:
        return list_tables()
    fail("usage: report.py run [--table NAME]... [--runs N] [--cpu CPU] BUILD_DIR... | "
         "write [DOC] | check [DOC] | list", 2)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
