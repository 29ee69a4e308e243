#!/usr/bin/env python3
"""The plan tool as a user runs it: options, exit status, what it prints.

Usage: test_plan_cli.py PLAN_TOOL EXAMPLE_TEXT
"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = EXAMPLE = None


def plan(*args):
    return subprocess.run([TOOL, *args], capture_output=True, timeout=30)


class Options(unittest.TestCase):
    def test_bad_options_get_a_one_line_usage_and_status_2(self):
        for args in (["--bogus"], ["-x", EXAMPLE], ["--rate"], ["--rate", "fast"],
                     ["--rate", "0"], ["--rate", "-5"], ["--rate", "inf"], ["--rate", "1e9x"]):
            with self.subTest(args=args):
                got = plan(*args)
                self.assertEqual(got.returncode, 2)
                self.assertEqual(got.stdout, b"")
                self.assertEqual(got.stderr.count(b"\n"), 1)
                self.assertTrue(got.stderr.startswith(b"usage: quillobrantix-plan"))

    def test_help_prints_the_usage(self):
        got = plan("--help")
        self.assertEqual(got.returncode, 0)
        self.assertTrue(got.stdout.startswith(b"usage: quillobrantix-plan"))
        for option in (b"--rate", b"--characters"):
            self.assertIn(option, got.stdout)


class Output(unittest.TestCase):
    def test_the_run_own_output_stays_out_of_the_plan(self):
        got = plan("--rate", "1.3e9", EXAMPLE)
        self.assertEqual(got.returncode, 0)
        self.assertEqual(got.stderr, b"")
        out = got.stdout.decode()
        # The banner shows as escaped slices, never as the run's raw bytes.
        self.assertNotIn("\0", out)
        self.assertNotIn("...Welcome", out)
        self.assertIn('"...W"', out)
        self.assertIn('"..\\n\\0"', out)
        with open(os.path.join(os.path.dirname(__file__), "..", "fixtures", "message_line.txt")) as f:
            line = f.read().rstrip("\n").replace("\\", "\\\\").replace('"', '\\"')  # as quoted
        self.assertIn('"%s"' % line, out)
        self.assertIn("XOR waits 3199999968 iterations (2.46 s)", out)
        self.assertIn("1.3 x 10^9 iterations a second (given with --rate)", out)
        self.assertIn("82 bytes read", out)
        self.assertIn("NEVER ENDS", out)
        self.assertNotIn("pos  char", out)

    def test_characters_adds_a_row_per_character(self):
        out = plan("--rate", "1e9", "--characters", EXAMPLE).stdout.decode()
        self.assertIn("pos  char", out)
        # Position 0 of the example is "A" (65): spin 100000 + 100100.
        self.assertRegex(out, r'\n\s+0\s+"A"\s+65\s+0 s\s+100100\s+200100\s+99999999')

    def test_the_rate_is_measured_without_rate(self):
        out = plan(EXAMPLE).stdout.decode()
        self.assertIn("measured now: the program's spin_wait ran", out)


class BadInput(unittest.TestCase):
    def test_bad_input_gives_an_empty_text_said_plainly(self):
        with tempfile.TemporaryDirectory() as scratch:
            cases = [
                ([], "no file named on the command line: an empty text"),
                ([os.path.join(scratch, "absent")], "cannot be opened (No such file or directory)"),
                ([scratch], "fails (Is a directory): an empty text"),
            ]
            for args, said in cases:
                with self.subTest(args=args):
                    got = plan("--rate", "1e9", *args)
                    self.assertEqual(got.returncode, 0)
                    self.assertIn(said, got.stdout.decode())


if __name__ == "__main__":
    TOOL, EXAMPLE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
