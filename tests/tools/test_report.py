#!/usr/bin/env python3
"""bench/report.py check and write on a copy of the files they read: each
way a table of docs/performance.md can part from its saved runs is caught.

Usage: test_report.py SOURCE_DIR
"""

import glob
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = None
DOC = pathlib.Path("docs/performance.md")
SCRIPT = pathlib.Path("bench/report.py")


def digit_changed(text, name):
    """text with the first digit of table name's table (past its marker line
    and its sentence) changed: a figure typed in by hand."""
    begin = text.index("<!-- bench/report.py %s -->" % name)
    at = re.compile(r"\| *[0-9]").search(text, begin).end() - 1
    return text[:at] + ("1" if text[at] != "1" else "2") + text[at + 1:]


class Check(unittest.TestCase):
    def setUp(self):
        self.tree = pathlib.Path(tempfile.mkdtemp(prefix="test_report."))
        self.addCleanup(shutil.rmtree, self.tree)
        sys.path.insert(0, str(ROOT / "bench"))
        import report  # the tables and the sources each one times
        sys.path.pop(0)
        files = {SCRIPT, DOC} | {pathlib.Path(p).relative_to(ROOT)
                                 for p in glob.glob(str(ROOT / "bench/results/*.json"))}
        for table in report.TABLES.values():
            for pattern in table["sources"]:
                files |= {pathlib.Path(p).relative_to(ROOT)
                          for p in glob.glob(str(ROOT / pattern))}
        for f in files:
            (self.tree / f).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(ROOT / f, self.tree / f)
        self.tables = sorted(report.TABLES)

    def report(self, *args):
        return subprocess.run([sys.executable, str(self.tree / SCRIPT), *args],
                              capture_output=True, text=True, timeout=60)

    def edit(self, path, change):
        p = self.tree / path
        p.write_text(change(p.read_text(encoding="utf-8")), encoding="utf-8")

    def test_misuse_and_an_unwritable_output_fail_and_say_so(self):
        done = self.report("run", "--bogus", "build")
        self.assertEqual(done.returncode, 2)
        self.assertIn("report.py: unknown option --bogus", done.stderr)
        with open("/dev/full", "w") as full:
            done = subprocess.run([sys.executable, str(self.tree / SCRIPT), "list"],
                                  stdout=full, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "report.py: write error: No space left on device\n")

    def test_the_tree_as_it_is_passes(self):
        done = self.report("check")
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_each_parting_fails_and_says_what_to_do(self):
        # (what is changed, the change, what stderr must say); the messages
        # are the ones the script's usage doc promises for each case.
        cases = [
            ("a figure typed in by hand", DOC, lambda t: digit_changed(t, "watch"),
             ["report.py: ", "the watch table is not the one bench/results/watch.json gives",
              "run bench/report.py write"]),
            ("a comment in a source the busy-wait tables time", "src/common/spin_wait.cpp",
             lambda t: t + "// a comment\n",
             ["the code the spin_wait table times has changed", "src/common/spin_wait.cpp",
              "run bench/report.py run --table spin_wait",
              "the code the wait_steadiness table times has changed",
              "the code the rate_windows table times has changed"]),
            ("saved runs from before their sources were digested",
             "bench/results/branch_sites.json",
             lambda t: json.dumps({k: v for k, v in json.loads(t).items() if k != "sources"}),
             ["the code the branch_sites table times has changed"]),
            ("a table whose saved runs are missing", "bench/results/mixer_calls.json", None,
             ["the mixer_calls table has no saved runs",
              "run bench/report.py run --table mixer_calls"]),
            ("saved runs that no table shows", DOC,
             lambda t: re.sub(r"<!-- bench/report.py rate_windows -->\n.*?"
                              r"<!-- end bench/report.py rate_windows -->\n", "", t, flags=re.S),
             ["bench/results/rate_windows.json: saved runs that no table of"]),
            ("a table report.py does not know", DOC,
             lambda t: t + "\n<!-- bench/report.py nameless -->\n"
                           "<!-- end bench/report.py nameless -->\n",
             ["a table nameless, which report.py does not know"]),
        ]
        for what, path, change, said in cases:
            with self.subTest(what):
                kept = (self.tree / path).read_bytes()
                if change is None:
                    (self.tree / path).unlink()
                else:
                    self.edit(path, change)
                done = self.report("check")
                (self.tree / path).write_bytes(kept)
                self.assertEqual(done.returncode, 1, done.stderr)
                for words in said:
                    self.assertIn(words, done.stderr)
                self.assertEqual(self.report("check").returncode, 0)

    def test_write_puts_back_the_saved_runs_tables_alone(self):
        kept = (self.tree / DOC).read_text(encoding="utf-8")
        edited = kept
        for name in self.tables:
            edited = digit_changed(edited, name)
        # Prose outside the tables is the writer's own: write leaves it.
        edited = edited.replace("# Benchmark figures of one machine",
                                "# Benchmark figures of one machine, edited")
        (self.tree / DOC).write_text(edited, encoding="utf-8")
        self.assertEqual(self.report("check").returncode, 1)
        done = self.report("write")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual((self.tree / DOC).read_text(encoding="utf-8"),
                         kept.replace("# Benchmark figures of one machine",
                                      "# Benchmark figures of one machine, edited"))
        self.assertEqual(self.report("check").returncode, 0)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: test_report.py SOURCE_DIR", file=sys.stderr)
        sys.exit(2)
    ROOT = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()
