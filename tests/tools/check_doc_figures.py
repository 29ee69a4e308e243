#!/usr/bin/env python3
"""Checks that the README and the documents quote the run as it is, so that
a change of the run (a banner wait, the stored text, a sleep) fails here
instead of leaving a document that quietly tells of another run:

- the README's abridged plan, line by line, is the plan tool's own output
  at the same rate, in the same order ("  ..." stands for lines left out, a
  line ending in "..." for the rest of that line);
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
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import run_facts  # noqa: E402 (found through the path above)

PLAN = PROGRAM = PROBE = SOURCE = VERSION = None



def document(rel):
    with open(os.path.join(SOURCE, rel), encoding="utf-8") as f:
        return f.read()


def fenced_blocks(text):
    """The README's fenced blocks, as lists of lines."""
    return [block.split("\n") for block in re.findall(r"^```\n(.*?)\n```$", text, re.S | re.M)]


def banner_waits():
    return [sum(waits) for _, waits in run_facts.banner_slices()]


class ThePlanSample(unittest.TestCase):
    def test_the_abridged_plan_is_the_tools_own_output(self):
        readme = document("README.md")
        samples = [b for b in fenced_blocks(readme) if b[0].startswith("The run of: ")]
        self.assertEqual(len(samples), 1, "the README has no single abridged plan")
        # Run as the README's command runs it, from the top of the tree.
        commands = re.findall(r"^\./build/release/tools/plan/quillobrantix-plan --rate=(\S+) "
                              r"examples/sample\.txt$", readme, re.M)
        self.assertEqual(len(commands), 1, "the README has no single command for its plan")
        rate = commands[0]
        out = subprocess.run([PLAN, "--rate=" + rate, "examples/sample.txt"],
                             capture_output=True, text=True, check=True, cwd=SOURCE).stdout
        real = out.split("\n")
        at = 0
        for quoted in samples[0]:
            if quoted.strip() == "...":
                continue
            prefix = quoted.endswith(" ...")
            for k in range(at, len(real)):
                if real[k] == quoted or (prefix and real[k].startswith(quoted[:-3])):
                    at = k + 1
                    break
            else:
                self.fail("the README's plan quotes %r, which the tool's output at "
                          "--rate=%s has not in that order" % (quoted, rate))
        # The prose's banner end at that rate ("would take 22 s at 1.3 x 10^9").
        end = re.search(r"^Banner: .* to ([0-9.]+) s$", out, re.M)
        self.assertIsNotNone(end)
        mantissa, exponent = ("%.1e" % float(rate)).split("e")
        self.assertIn("would take %d s at\n%s × 10^%d" % (round(float(end.group(1))), mantissa,
                                                            int(exponent)), readme)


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
    PLAN, PROGRAM, PROBE, SOURCE, VERSION = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
