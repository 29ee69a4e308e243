#!/usr/bin/env python3
"""Checks that the README and the documents quote the run as it is, so that
a change of the run (a banner wait, the stored text, a sleep) or of a
report's wording fails here instead of leaving a document that quietly
tells of another run or of another tool:

- the README's samples of the plan tool's output, line by line, are what
  the commands the README shows print: the abridged plan at --rate, its
  --json through python3 -m json.tool, and the --pid report of a program
  started as the README starts it, sampled at the place the sample shows.
  A line of "..." stands for one line left out or more, a line ending in
  " ..." for the rest of that line and for the lines that continue it; in
  the --pid report what varies by moment or machine (the PID, times,
  rates, shares, dates, the bars, the build ID, absolute paths) is matched
  by its pattern and everything else as it is written;
- the --svg command writes the plan's picture and prints the same plan;
- the run's fingerprint the README and docs/watching.md show is the one the
  program's note carries;
- the figures the prose quotes: the banner's sleeps and busy waits, its end
  at 1.3 x 10^9 a second, the reduction's first wait (README, docs/json.md),
  the counter of the --pid example and its breakdown by slice
  (docs/watching.md), the package's version.

Expected figures come from the run's homes (tests/support/run_facts.py:
the schedule header, the encoder's fixture) and from the tools as built
(the plan tool's output, the program's ELF note through quill_elf_probe),
never from the documents themselves.

Usage: check_doc_figures.py PLAN_TOOL PROGRAM ELF_PROBE SOURCE_DIR VERSION
"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import run_facts  # noqa: E402 (found through the path above)
from terminal_reads import why_memory_is_closed  # noqa: E402

PLAN = PROGRAM = PROBE = SOURCE = VERSION = None

# The README's commands, as a user types them at the top of the tree.
PLAN_COMMAND = "./build/release/tools/plan/quillobrantix-plan"
PROGRAM_COMMAND = "./build/release/quillobrantix"


def document(rel):
    with open(os.path.join(SOURCE, rel), encoding="utf-8") as f:
        return f.read()


def fenced_blocks(text):
    """The README's fenced blocks, as lists of lines."""
    return [block.split("\n") for block in re.findall(r"^```\n(.*?)\n```$", text, re.S | re.M)]


def banner_waits():
    return [sum(waits) for _, waits in run_facts.banner_slices()]


# What varies in a --pid report from one run, moment or machine to the
# next, each with the pattern it is matched by; the rest of a line is
# matched as it is written.
VARYING = [
    ("pid", r"^Process [0-9]+(?=:)", r"Process [0-9]+"),
    ("date", r"\b[0-9]{4,}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\b",
     r"[0-9]{4,}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"),
    # A date shown to the year only, its figures known no better; at a
    # slower rate it may lie past the last date the tool shows.
    ("year", r"(?<=\s)[0-9]{4,}$", r"(?:[0-9]{4,}|\(beyond the calendar\))"),
    ("bar", r"\[[#.]+\]", None),
    ("build", r"(?<=^  build       )\S+$", r"(?:[0-9a-f]+|none)"),
    ("path", r'"/(?:[^"]*/)?(?=[^"/]+")', r'"/(?:[^"]*/)?'),
    ("rate", r"\b[0-9]+\.[0-9]+ x 10\^[0-9]+(?= iterations per)", r"[0-9]+\.[0-9]+ x 10\^[0-9]+"),
    ("duration", r"\b[0-9]+(?:\.[0-9]+)?(?: x 10\^[0-9]+)? (?:us|ms|s|min|h|days|years)\b",
     r"[0-9]+(?:\.[0-9]+)?(?: x 10\^[0-9]+)? (?:us|ms|s|min|h|days|years)"),
    ("percent", r"\b[0-9]+\.[0-9] %", r"[0-9]+\.[0-9] %"),
    # Columns padded to their widest entry: a single space before a date
    # may be many in another report.
    ("columns", r"(?<=\S)  +|(?<=\S) (?=[0-9]{4,}-[0-9]{2}-[0-9]{2} |[0-9]{4,}$)", r" +"),
]
_VARYING = re.compile("|".join("(?P<%s>%s)" % (name, found) for name, found, _ in VARYING), re.M)
_SHOWN = {name: shown for name, _, shown in VARYING}


def line_pattern(quoted):
    """The regular expression a quoted line of a --pid report matches: its
    varying parts by their patterns, the rest as written."""
    pattern, at = "", 0
    for m in _VARYING.finditer(quoted):
        pattern += re.escape(quoted[at:m.start()])
        if m.lastgroup == "bar":
            pattern += r"\[[#.]{%d}\]" % (len(m.group()) - 2)
        else:
            pattern += _SHOWN[m.lastgroup]
        at = m.end()
    return re.compile(pattern + re.escape(quoted[at:]))


def literally(quoted, real):
    return real == quoted


def by_pattern(quoted, real):
    return line_pattern(quoted).fullmatch(real) is not None


def indent(line):
    return len(line) - len(line.lstrip(" "))


def mismatch(quoted, real, same=literally):
    """Where the quoted lines are not the real ones, in order and line by
    line, as a message; None when they are. A quoted line of "..." stands
    for one real line or more; a quoted line ending in " ..." for the rest
    of that line and the lines after it indented deeper. Of the ways a mark
    may be read, the message tells of the one that matched furthest."""
    def match(q, r):
        """None, or (the quoted line that failed, why)."""
        if q == len(quoted):
            return None if r == len(real) else (q, "the tool prints more after the sample's "
                                                   "last line, from %r on" % real[r])
        line = quoted[q]
        if line.strip() == "...":
            furthest = (q, "the sample leaves out lines after the tool's last")
            for k in range(r + 1, len(real) + 1):
                failed = match(q + 1, k)
                if failed is None:
                    return None
                furthest = max(furthest, failed, key=lambda f: f[0])
            return furthest
        if r == len(real):
            return q, "the sample quotes %r, after the last line the tool prints" % line
        if line.endswith(" ..."):
            if not real[r].startswith(line[:-3]):
                return q, "the sample quotes %r where the tool prints %r" % (line, real[r])
            k = r + 1
            while k < len(real) and real[k] and indent(real[k]) > indent(real[r]):
                k += 1
            return match(q + 1, k)
        if not same(line, real[r]):
            return q, "the sample quotes %r where the tool prints %r" % (line, real[r])
        return match(q + 1, r + 1)
    failed = match(0, 0)
    return None if failed is None else failed[1]


def sample_after(readme, intro):
    """The fenced block that follows the paragraph ending in intro."""
    found = re.search(r"^%s\n\n```\n(.*?)\n```$" % re.escape(intro), readme, re.S | re.M)
    return found.group(1).split("\n") if found else None


class TheMatching(unittest.TestCase):
    """The comparison itself, on made-up lines whose verdict is plain."""

    def test_the_varying_parts_are_patterns_and_the_rest_is_literal(self):
        table = [  # (quoted, real, whether it matches)
            ("Process 14031: \"x\"", "Process 7: \"x\"", True),
            ("Process 14031: \"x\"", "Process 7: \"y\"", False),
            ('  executable  "/home/u/q/quillobrantix"', '  executable  "/b/quillobrantix"', True),
            ('  executable  "/home/u/q/quillobrantix"', '  executable  "/b/other"', False),
            ("  started     5.37 s ago, 2027-01-05 03:40:28 UTC",
             "  started     12.1 min ago, 2031-11-30 23:59:01 UTC", True),
            ("  counter     5379361803 busy-wait iterations", "  counter     5379361804 busy-wait "
             "iterations", False),
            ("  this step  [###.]   38.2 % of the sleep",
             "  this step  [#...]    5.0 % of the sleep", True),
            ("  this step  [###.]   38.2 % of the sleep",  # a bar of another width
             "  this step  [#....]   5.0 % of the sleep", False),
            ("Rate: 2.54 x 10^9 iterations per CPU second", "Rate: 9.01 x 10^8 iterations per CPU "
             "second", True),
            ("Forecast at that rate:", "Forecast at that rate and share:", False),
            ("  the line appears       in 7.4 x 10^3 years 9457-09-09 06:18:38 UTC",
             "  the line appears       in 12.3 years          2039-09-09 06:18:38 UTC", True),
            ("  the line appears       in 5.3 x 10^3 years 7306",
             "  the line appears       in 4.1 x 10^3 years   6094", True),
            ("  the line appears       in 5.3 x 10^3 years 7306",
             "  the line appears       in 5.3 x 10^3 years 7306-01-12 23:58:46 UTC", False),
            ("  the line appears       in 5.3 x 10^3 years 7306",
             "  the line appears       in 9.8 x 10^3 years (beyond the calendar)", True),
            ("  the line appears       in 5.3 x 10^3 years 7306",
             "  the line appears       in 9.8 x 10^3 years (beyond)", False),
        ]
        for quoted, real, matches in table:
            self.assertEqual(by_pattern(quoted, real), matches, (quoted, real))

    def test_left_out_lines_and_cut_lines(self):
        real = ["a", "b", "c", "  d is long", "    and goes on", "e"]
        table = [  # (quoted, whether it is the real lines)
            (["a", "...", "e"], True),
            (["a", "...", "c", "  d is ...", "e"], True),
            (["a", "b", "e"], False),   # lines left out without a mark
            (["a", "...", "c"], False),  # lines after the end without a mark
            (["...", "a", "b"], False),  # a mark for lines that are not there
            (["a", "b", "c", "  d is long", "e"], False),
        ]
        for quoted, matches in table:
            self.assertEqual(mismatch(quoted, real) is None, matches, quoted)


class ThePlanSample(unittest.TestCase):
    def test_the_abridged_plan_is_the_tools_own_output(self):
        readme = document("README.md")
        samples = [b for b in fenced_blocks(readme) if b[0].startswith("The run of: ")]
        self.assertEqual(len(samples), 1, "the README has no single abridged plan")
        # Run as the README's command runs it, from the top of the tree.
        commands = re.findall(r"^%s --rate=(\S+) examples/sample\.txt$" % re.escape(PLAN_COMMAND),
                              readme, re.M)
        self.assertEqual(len(commands), 1, "the README has no single command for its plan")
        rate = commands[0]
        out = subprocess.run([PLAN, "--rate=" + rate, "examples/sample.txt"],
                             capture_output=True, text=True, check=True, cwd=SOURCE).stdout
        wrong = mismatch(samples[0], out.splitlines())
        self.assertIsNone(wrong, "the README's plan at --rate=%s: %s" % (rate, wrong))
        # The prose's banner end at that rate ("would take 22 s at 1.3 x 10^9").
        end = re.search(r"^Banner: .* to ([0-9.]+) s$", out, re.M)
        self.assertIsNotNone(end)
        mantissa, exponent = ("%.1e" % float(rate)).split("e")
        self.assertIn("would take %d s at\n%s × 10^%d" % (round(float(end.group(1))), mantissa,
                                                            int(exponent)), readme)

    def test_the_json_sample_is_the_tools_own_output(self):
        readme = document("README.md")
        command = "%s --rate=1.3e9 --json examples/sample.txt | python3 -m json.tool" % PLAN_COMMAND
        self.assertTrue("\n%s\n" % command in readme, "the README shows not its --json command")
        sample = sample_after(readme, "shows, abridged:")
        self.assertIsNotNone(sample, "the README has no sample of --json after its command")
        plan = subprocess.run([PLAN, "--rate=1.3e9", "--json", "examples/sample.txt"],
                              capture_output=True, check=True, cwd=SOURCE).stdout
        shown = subprocess.run([sys.executable, "-m", "json.tool"], input=plan,
                               capture_output=True, check=True).stdout.decode()
        wrong = mismatch(sample, shown.splitlines())
        self.assertIsNone(wrong, "the README's --json sample: %s" % wrong)

    def test_the_svg_command_draws_the_plan_and_prints_it(self):
        readme = document("README.md")
        commands = re.findall(r"^%s --rate=(\S+) --svg=(\S+) examples/sample\.txt$"
                              % re.escape(PLAN_COMMAND), readme, re.M)
        self.assertEqual(len(commands), 1, "the README has no single --svg command")
        rate, picture = commands[0]
        with tempfile.TemporaryDirectory() as top:
            # A tree of its own, so that the picture lands beside nothing of
            # the source's.
            os.mkdir(os.path.join(top, "examples"))
            shutil.copy(os.path.join(SOURCE, "examples", "sample.txt"),
                        os.path.join(top, "examples"))
            drawn = subprocess.run([PLAN, "--rate=" + rate, "--svg=" + picture,
                                    "examples/sample.txt"], capture_output=True, cwd=top)
            plain = subprocess.run([PLAN, "--rate=" + rate, "examples/sample.txt"],
                                   capture_output=True, check=True, cwd=top)
            self.assertEqual((drawn.returncode, drawn.stderr), (0, b""))
            self.assertEqual(drawn.stdout, plain.stdout, "--svg prints another plan")
            root = ET.parse(os.path.join(top, picture)).getroot()
            self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")


class ThePidSample(unittest.TestCase):
    NONE_TAKEN = "no report was taken in the sleep it shows, in three runs"

    def test_the_pid_report_is_the_tools_own_output(self):
        why = why_memory_is_closed()
        if why is not None:
            self.skipTest(why + "; the README's report reads it")
        readme = document("README.md")
        for command in ("%s examples/sample.txt > /dev/null & pid=$!" % PROGRAM_COMMAND,
                        "%s --pid=$pid" % PLAN_COMMAND):
            self.assertTrue("\n%s\n" % command in readme, "the README shows not %r" % command)
        samples = [b for b in fenced_blocks(readme) if b[0].startswith("Process ")]
        self.assertEqual(len(samples), 1, "the README has no single --pid report")
        sample = samples[0]
        # The report is taken where the sample says the program is: in the
        # sleep after slice k, between the arrival of its bytes and the next
        # slice's, which the program writes four bytes at a time.
        now = [line for line in sample if line.startswith("Now: ")]
        self.assertEqual(len(now), 1, "the README's --pid report has no single Now line")
        place = re.match(r"Now: the sleep after banner slice ([0-9]+) of ", now[0])
        self.assertIsNotNone(place, "the README's --pid report is not in a sleep of the banner")
        written = 4 * int(place.group(1))
        # A run on a busy machine may leave no time in the sleep for a
        # report: it is then started again.
        for _ in range(3):
            wrong = self.reports_in_the_sleep(sample, written)
            if wrong != self.NONE_TAKEN:
                break
        self.assertIsNone(wrong, "the README's --pid report: %s" % wrong)

    def reports_in_the_sleep(self, sample, written):
        """Starts the program as the README does, from the top of the tree
        (its output coming here instead of /dev/null, to see where it is) and
        reports on it after it has written so many bytes, until the next slice
        comes. Returns: None once a report matches the sample, NONE_TAKEN
        when no report was taken in that time, else why the last one does
        not."""
        program = subprocess.Popen([PROGRAM_COMMAND, "examples/sample.txt"], executable=PROGRAM,
                                   cwd=SOURCE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

        def written_more():
            return bool(select.select([program.stdout], [], [], 0)[0])

        try:
            got = b""
            deadline = time.monotonic() + 90
            while len(got) < written:
                ready = select.select([program.stdout], [], [], max(0, deadline - time.monotonic()))
                self.assertTrue(ready[0], "the program wrote %d bytes in 90 s" % len(got))
                chunk = os.read(program.stdout.fileno(), written - len(got))
                self.assertTrue(chunk, "the program closed its output")
                got += chunk
            # A report taken between the write and the sleep, or as the sleep
            # ends, is of another place; one taken after the next slice is
            # not counted.
            wrong = self.NONE_TAKEN
            while not written_more():
                out = subprocess.run([PLAN, "--pid=%d" % program.pid], capture_output=True,
                                     text=True, cwd=SOURCE, timeout=30).stdout
                if written_more():
                    break
                if "CPU share: a whole CPU assumed" in out:
                    self.skipTest("its time waiting for a CPU cannot be read here")
                wrong = mismatch(sample, out.splitlines(), by_pattern)
                if wrong is None:
                    break
            return wrong
        finally:
            program.kill()
            program.wait()
            program.stdout.close()


class TheFingerprint(unittest.TestCase):
    def test_the_shown_fingerprint_is_the_programs(self):
        probe = subprocess.run([PROBE, PROGRAM], capture_output=True, text=True, check=True)
        notes = [line.split(" ") for line in probe.stdout.splitlines()]
        descs = [desc for kind, _, desc in notes if kind == "run-note"]
        self.assertEqual(len(descs), 1, "the program carries no single run note")
        # The note holds the number little-endian; the tool shows it in hex.
        fingerprint = bytes.fromhex(descs[0])[::-1].hex()
        for rel in ("README.md", "docs/watching.md"):
            shown = re.findall(r"\b([0-9a-f]{16})\b(?=, the one this tool plays|\))",
                               document(rel))
            self.assertTrue(shown, "%s shows no fingerprint" % rel)
            for found in shown:
                self.assertEqual(found, fingerprint, "%s shows another run's fingerprint" % rel)


class TheProse(unittest.TestCase):
    def test_the_readme_quotes_the_banner_and_the_reduction(self):
        readme = document("README.md")
        sleeps_us = (run_facts.schedule_constant("opening_pause_us") +
                     len(banner_waits()) * run_facts.schedule_constant("slice_pause_us"))
        banner = "complete after %.1f s of sleeps, the opening one included, and %d\n" \
                 "iterations of busy waits." % (sleeps_us / 1e6, sum(banner_waits()))
        self.assertIn(banner, readme)
        first = run_facts.message_run()["first_waits"][0]
        self.assertIn("the first of its busy waits alone is\n%d iterations" % first, readme)

    def test_the_readme_names_the_packages_version(self):
        readme = document("README.md")
        named = set(re.findall(r"quillobrantix[_-]([0-9]+\.[0-9]+\.[0-9]+)[_-]", readme))
        self.assertEqual(named, {VERSION})

    def test_the_json_page_quotes_the_banner_and_the_reduction(self):
        page = document("docs/json.md")
        run = run_facts.message_run()
        self.assertIn("its busy waits in all: %d |" % sum(banner_waits()), page)
        self.assertIn("the first pass's busy waits: %d and %d |" % tuple(run["first_waits"]), page)
        self.assertIn("%d iterations, the first reduction wait %d," %
                      (sum(banner_waits()), run["first_waits"][0]), page)

    def test_the_watch_example_breaks_its_counter_down_by_the_banner_table(self):
        page = document("docs/watching.md")
        readme = document("README.md")
        slices = run_facts.banner_slices()
        # README: the counter six seconds in, slices 1 to 5 in full.
        five = sum(sum(waits) for _, waits in slices[:5])
        self.assertIn("counter     %d busy-wait iterations" % five, readme)
        self.assertIn("(%d is the busy waits of slices 1 to 5 in full.)" % five, readme)
        # docs/watching.md: slices 1 to 3, the first wait of slice 4, and a
        # part of its second.
        said = re.search(r"The counter says ([0-9]+): slices 1 to 3 wait ([0-9]+), "
                         r"([0-9]+) \+ ([0-9]+) \+\n([0-9]+) and ([0-9]+) iterations, slice 4 "
                         r"first ([0-9]+), so the second wait of\nslice 4 has run ([0-9]+) of "
                         r"its ([0-9]+),", page)
        self.assertIsNotNone(said, "docs/watching.md has not its counter's breakdown")
        n = [int(x) for x in said.groups()]
        self.assertEqual(n[1:6], slices[0][1] + slices[1][1] + slices[2][1])
        self.assertEqual([n[6], n[8]], slices[3][1])
        self.assertEqual(n[0], sum(n[1:7]) + n[7])
        self.assertLess(n[7], n[8])
        self.assertIn("counter     %d busy-wait iterations" % n[0], page)
        self.assertIn("busy wait 2 of 2, %d of %d iterations done" % (n[7], n[8]), page)
        # What is left: the rest of the banner and every wait of the reduction.
        left = sum(banner_waits()) - n[0] + run_facts.message_run()["wait_total"]
        self.assertIn("Iterations: %d done, %d still to go until the line" % (n[0], left), page)


def main():
    global PLAN, PROGRAM, PROBE, SOURCE, VERSION
    if len(sys.argv) != 6:
        sys.exit("usage: check_doc_figures.py PLAN_TOOL PROGRAM ELF_PROBE SOURCE_DIR VERSION")
    PLAN, PROGRAM, PROBE, SOURCE = map(os.path.abspath, sys.argv[1:5])
    VERSION = sys.argv[5]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
