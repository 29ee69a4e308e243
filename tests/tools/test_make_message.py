#!/usr/bin/env python3
"""tools/make_message.py on copies of the tree: refusals, --check, --write.

Usage: test_make_message.py SOURCE_DIR [CMAKE CXX_COMPILER]

With CMAKE given, the round trip also builds the plan tool in the copy and
reads the new line from the run it plays.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = CMAKE = CXX = None
SOURCE = pathlib.Path("src/run/message_block.cpp")
SCRIPT = pathlib.Path("tools/make_message.py")


class TreeCopy(unittest.TestCase):
    """Each test works on its own copy of the files the script reads and writes."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.tree = pathlib.Path(self.scratch.name) / "tree"
        for rel in (SOURCE, SCRIPT):
            (self.tree / rel).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(ROOT / rel, self.tree / rel)

    def tearDown(self):
        self.scratch.cleanup()

    def run_script(self, *args):
        return subprocess.run([sys.executable, str(self.tree / SCRIPT), *args],
                              capture_output=True, text=True, timeout=60)

    def files(self):
        return [(self.tree / rel).read_bytes() for rel in (SOURCE, SCRIPT)]


class Refusals(TreeCopy):
    def test_refuses_with_one_line_and_leaves_the_files_alone(self):
        before = self.files()
        cases = [
            (["--line", "x" * 32], "the line is 32 bytes"),
            (["--line", "tab\there"], "byte 9 at position 3"),
            (["--line", "caf\u00e9"], "byte 195 at position 3"),
            (["--stored", "x" * 31], "exactly 32 bytes"),
            (["--stored", "x" * 33], "exactly 32 bytes"),
            (["--stored", "x" * 31 + "\x7f"], "not all printable"),
            # w0 = "AAAAAAAA" below w2 = "BBBBBBBB", w1 = "CCCCCCCC" above it.
            (["--stored", "AAAAAAAACCCCCCCCBBBBBBBBDDDDDDDD"],
             "does not end within 65 passes: w0 starts below w2 and w1 at or above w2"),
            (["--stored", "CCCCCCCCAAAAAAAABBBBBBBBDDDDDDDD"],
             "w0 starts at or above w2 and w1 below w2"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                got = self.run_script(*args, "--write")
                self.assertEqual(got.returncode, 1)
                self.assertEqual(got.stderr.count("\n"), 1, got.stderr)
                self.assertIn(said, got.stderr)
                self.assertEqual(self.files(), before)


class Check(TreeCopy):
    def test_check_passes_on_the_tree_as_it_is(self):
        self.assertEqual(self.run_script("--check").returncode, 0)

    def test_check_fails_when_the_source_or_the_script_drifts(self):
        source = self.tree / SOURCE
        text = source.read_text()
        source.write_text(text.replace("0x4F0A54024E12180B", "0x4F0A54024E12180C"))
        self.assertEqual(self.run_script("--check").returncode, 1)
        source.write_text(text)
        script = self.tree / SCRIPT
        script.write_text(script.read_text().replace(
            'LINE = b"Thank you for your patience."', 'LINE = b"Thank you for your patience!"'))
        got = self.run_script("--check")
        self.assertEqual(got.returncode, 1)
        self.assertIn("run --write", got.stderr)

    def test_write_with_the_current_texts_changes_nothing(self):
        before = self.files()
        self.assertEqual(self.run_script("--write").returncode, 0)
        self.assertEqual(self.files(), before)


NEW_LINE = "Round trip: a new line!"
# Both words start below w2 = "wwwwwwww", so the reduction ends.
NEW_STORED = "aaaaaaaabbbbbbbbwwwwwwwwzzzzzzzz"


class RoundTrip(unittest.TestCase):
    def test_a_new_line_comes_out_of_the_rebuilt_run(self):
        with tempfile.TemporaryDirectory() as scratch:
            tree = pathlib.Path(scratch) / "tree"
            shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns("build", ".git"))
            script = [sys.executable, str(tree / SCRIPT)]
            got = subprocess.run(script + ["--line", NEW_LINE, "--stored", NEW_STORED, "--write"],
                                 capture_output=True, text=True)
            self.assertEqual(got.returncode, 0, got.stderr)
            # The script's defaults moved with the source.
            self.assertEqual(subprocess.run(script + ["--check"]).returncode, 0)
            text = (tree / SOURCE).read_text()
            # "aaaa" is 0x61616161, the first stored piece.
            self.assertIn("0x61616161, 0x61616161, 0x62626262", text)
            self.assertNotIn("Quillobrantix keeps", (tree / SCRIPT).read_text())
            if CMAKE is None:
                self.skipTest("no cmake given: the copy is not built")
            build = pathlib.Path(scratch) / "build"
            subprocess.run([CMAKE, "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                            "-DCMAKE_CXX_COMPILER=" + CXX, "-DBUILD_TESTING=OFF",
                            "-DQUILL_BUILD_BENCH=OFF"], check=True, capture_output=True)
            subprocess.run([CMAKE, "--build", build, "--target", "quillobrantix-plan", "-j", "4"],
                           check=True, capture_output=True)
            plan = subprocess.run([build / "tools" / "plan" / "quillobrantix-plan", "--rate", "1e9"],
                                  capture_output=True, text=True, check=True)
            self.assertIn('"%s" and a newline' % NEW_LINE, plan.stdout)


if __name__ == "__main__":
    ROOT = pathlib.Path(sys.argv[1])
    if len(sys.argv) > 3:
        CMAKE, CXX = sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
