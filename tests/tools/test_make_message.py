#!/usr/bin/env python3
"""tools/make_message.py on copies of the tree: refusals, --check, --write.

Usage: test_make_message.py SOURCE_DIR
       test_make_message.py SOURCE_DIR CMAKE CTEST CXX_COMPILER

The first form tries the script on copies of the files it reads and writes.
The second follows the recipe for a new line and a new stored text on a copy
of the whole tree: one --write, one build, and the tests that check the line
and the reduction's figures pass.
"""

import contextlib
import ctypes
import fcntl
import io
import os
import pathlib
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import types
import unittest
from unittest import mock

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import run_facts  # noqa: E402 (found through the path above)
from report_words import squeezed  # noqa: E402

ROOT = CMAKE = CTEST = CXX = None
SOURCE = pathlib.Path("src/run/run_schedule.h")
SCRIPT = pathlib.Path("tools/make_message.py")
FIXTURE = pathlib.Path("tests/fixtures/message_line.txt")
RUN_FIXTURE = pathlib.Path("tests/fixtures/message_run.txt")
FILES = (SOURCE, SCRIPT, FIXTURE, RUN_FIXTURE)
LOCK = pathlib.Path("tools/.make_message.lock")
# The calls a rename may be made with.
RENAMES = "rename,renameat,renameat2"
PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH = 24, 1, 2  # linux/prctl.h, capability.h
# Every signal whose default action ends a process, from the table of
# signal(7) (actions Term and Core), and the real-time signals at both ends of
# their range (Term), but SIGKILL, which no process can hold, SIGPIPE and
# SIGXFSZ, which Python ignores, and SIGINT, SIGTERM and SIGHUP, which the
# tests send one at a time.
OTHER_ENDINGS = tuple(getattr(signal, name) for name in (
    "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1", "SIGSEGV",
    "SIGUSR2", "SIGALRM", "SIGSTKFLT", "SIGXCPU", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR",
    "SIGSYS", "SIGRTMIN", "SIGRTMAX"))

# A line with the two bytes the script's literal and the plan's quoting escape.
NEW_LINE = 'Round trip: "new" \\ line!'
# A stored text whose reduction ends, in another number of passes than the
# tree's, and takes the counter past 2^64 in its first pass.
NEW_STORED = "Round trip: a new stored text..."


def heeding_modes():
    """Root writes any file whatever its mode: a script run by root does so
    without the two capabilities that let it."""
    if os.geteuid() == 0:
        libc = ctypes.CDLL(None, use_errno=True)
        for capability in (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH):
            if libc.prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0:
                raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")


def no_core():
    """Some of the signals sent dump core: not into the directory of the test."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def flip_digit(match):
    """The match with its last hexadecimal digit changed."""
    return match.group(1) + ("1" if match.group(2) == "0" else "0")


def plan_quoted(line):
    """The line as the plan tool shows it: quoted, each quote and backslash escaped."""
    return '"%s"' % line.replace("\\", "\\\\").replace('"', '\\"')


class TreeCopy(unittest.TestCase):
    """Each test works on its own copy of the files the script reads and writes."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.tree = pathlib.Path(self.scratch.name) / "tree"
        for rel in FILES:
            (self.tree / rel).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(ROOT / rel, self.tree / rel)

    def tearDown(self):
        for path in self.tree.rglob("*"):
            path.chmod(0o755 if path.is_dir() else 0o644)
        self.scratch.cleanup()

    def run_script(self, *args, stdout=subprocess.PIPE, preexec_fn=None):
        return subprocess.run([sys.executable, str(self.tree / SCRIPT), *args], stdout=stdout,
                              stderr=subprocess.PIPE, text=True, timeout=60,
                              preexec_fn=preexec_fn)

    def files(self):
        """Every file and directory of the copy, with the bytes of each file."""
        return {str(p.relative_to(self.tree)): None if p.is_dir() else p.read_bytes()
                for p in self.tree.rglob("*")}

    def assertRefused(self, got, said):
        self.assertEqual(got.returncode, 1)
        self.assertEqual(got.stderr.count("\n"), 1, got.stderr)
        self.assertTrue(got.stderr.startswith("make_message.py: "), got.stderr)
        self.assertIn(said, got.stderr)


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
                self.assertRefused(self.run_script(*args, "--write"), said)
                self.assertEqual(self.files(), before)

    def test_missing_or_unwritable_files_are_named_in_one_line(self):
        # (what is taken away, the mode, the message). A read-only file is
        # refused although a rename would replace it.
        cases = [
            (SOURCE, None, "cannot read src/run/run_schedule.h: No such file or directory"),
            (FIXTURE, None,
             "cannot read tests/fixtures/message_line.txt: No such file or directory"),
            (RUN_FIXTURE, None,
             "cannot read tests/fixtures/message_run.txt: No such file or directory"),
            (SOURCE, 0o444, "cannot write src/run/run_schedule.h: Permission denied"),
            # The user's case: the source writable, the script not.
            (SCRIPT, 0o444, "cannot write tools/make_message.py: Permission denied"),
            (FIXTURE, 0o444, "cannot write tests/fixtures/message_line.txt: Permission denied"),
            (RUN_FIXTURE, 0o444, "cannot write tests/fixtures/message_run.txt: Permission denied"),
            # No temporary file can be made beside the target.
            (SOURCE.parent, 0o555, "cannot write src/run/run_schedule.h: Permission denied"),
            (FIXTURE.parent, 0o555,
             "cannot write tests/fixtures/message_line.txt: Permission denied"),
        ]
        for rel, mode, said in cases:
            with self.subTest(rel=str(rel), mode=mode):
                self.tearDown()
                self.setUp()
                if mode is None:
                    (self.tree / rel).unlink()
                else:
                    (self.tree / rel).chmod(mode)
                before = self.files()
                self.assertRefused(self.run_script("--line", "A new line.", "--write",
                                                   preexec_fn=heeding_modes), said)
                self.assertEqual(self.files(), before)


    def test_a_read_only_file_is_refused_by_its_mode_also_for_root(self):
        # Run as root with every capability, as the test may be: the kernel
        # would let the script write any file, so only the mode bits refuse
        # it. (Run by another user, the kernel refuses as well.) No write bit
        # for anyone, whatever else the mode says.
        cases = [(SOURCE, 0o444), (SCRIPT, 0o555), (FIXTURE, 0o400), (RUN_FIXTURE, 0o404)]
        for rel, mode in cases:
            with self.subTest(rel=str(rel), mode=oct(mode)):
                self.tearDown()
                self.setUp()
                (self.tree / rel).chmod(mode)
                before = self.files()
                self.assertRefused(self.run_script("--line", "A new line.", "--write"),
                                   "cannot write %s: Permission denied" % rel)
                self.assertEqual(self.files(), before)


class Limits(TreeCopy):
    def test_accepts_the_longest_line_and_the_slowest_stored_text(self):
        # 31 bytes is the longest line before the block's zero byte (32 bytes
        # less it). The stored text below needs exactly 65 passes, the most
        # the script accepts (docs/message-line.md; the plan stops a
        # reduction when its 66th pass begins).
        cases = [
            (["--line", "x" * 31], "passes:        %d" % run_facts.message_run(self.tree)["passes"]),
            (["--stored", 'Ds0i#X2xs"}&yVB-Pg0I(G51A_vID$(e'], "passes:        65"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                got = self.run_script(*args)
                self.assertEqual(got.returncode, 0, got.stderr)
                self.assertIn(said, got.stdout)


class Check(TreeCopy):
    def test_check_passes_on_the_tree_as_it_is(self):
        self.assertEqual(self.run_script("--check").returncode, 0)

    def test_check_fails_when_any_of_the_four_files_drifts(self):
        # (file, the change, the message's words)
        cases = [
            (SOURCE, lambda t: re.sub(r"(masks\[4\] = \{\n    0x)(.)", flip_digit, t),
             "the constants in src/run/run_schedule.h differ"),
            (SCRIPT, lambda t: re.sub(r"^LINE = .*$", 'LINE = b"Another line."', t, flags=re.M),
             "run --write"),
            (FIXTURE, lambda t: "Another line.\n",
             "tests/fixtures/message_line.txt does not hold the line"),
            (RUN_FIXTURE, lambda t: re.sub(r"^(passes [0-9]*)([0-9])$", flip_digit, t, flags=re.M),
             "tests/fixtures/message_run.txt does not hold the reduction of the stored text"),
            (RUN_FIXTURE, lambda t: t[:t.rindex("\nwaits ") + 1],
             "tests/fixtures/message_run.txt does not hold the reduction"),
            # The manual pages' words for the figures, which the build only
            # substitutes.
            (RUN_FIXTURE, lambda t: re.sub(r"^(man_reduction_years_about some )(.)", flip_digit,
                                           t, flags=re.M),
             "tests/fixtures/message_run.txt does not hold the reduction"),
            (RUN_FIXTURE, lambda t: re.sub(r"^man_wait_total_about .*\n", "", t, flags=re.M),
             "tests/fixtures/message_run.txt does not hold the reduction"),
        ]
        for rel, change, said in cases:
            with self.subTest(rel=str(rel)):
                path = self.tree / rel
                text = path.read_text()
                self.assertNotEqual(change(text), text)
                path.write_text(change(text))
                self.assertRefused(self.run_script("--check"), said)
                path.write_text(text)


class Write(TreeCopy):
    def test_write_with_the_current_texts_changes_nothing(self):
        before = self.files()
        self.assertEqual(self.run_script("--write").returncode, 0)
        self.assertEqual(self.files(), before)

    def test_write_moves_the_source_the_script_and_the_fixtures_together(self):
        # Both words start below w2 = "wwwwwwww", so the reduction ends.
        got = self.run_script("--line", NEW_LINE, "--stored", "aaaaaaaabbbbbbbbwwwwwwwwzzzzzzzz",
                              "--write")
        self.assertEqual(got.returncode, 0, got.stderr)
        # "aaaa" is 0x61616161, the first stored piece.
        self.assertIn("0x61616161, 0x61616161, 0x62626262", (self.tree / SOURCE).read_text())
        self.assertEqual((self.tree / FIXTURE).read_text(), NEW_LINE + "\n")
        # The first pass's waits are w0 + w2 and w2 + w1: 0x61... + 0x77... and
        # 0x77... + 0x62..., without a carry between the bytes. Each later pass
        # waits twice, the last once.
        run = run_facts.message_run(self.tree)
        self.assertEqual(run["stored_text"], "aaaaaaaabbbbbbbbwwwwwwwwzzzzzzzz")
        self.assertEqual(run["first_waits"], [0xD8D8D8D8D8D8D8D8, 0xD9D9D9D9D9D9D9D9])
        self.assertEqual(run["waits"][:2], run["first_waits"])
        self.assertEqual(len(run["waits"]), 2 * run["passes"] - 1)
        self.assertEqual((run["last_wait"], run["wait_total"]),
                         (run["waits"][-1], sum(run["waits"])))
        # The script's defaults moved too: --check with no options passes.
        self.assertEqual(self.run_script("--check").returncode, 0)
        self.assertIn('STORED = b"aaaaaaaabbbbbbbbwwwwwwwwzzzzzzzz"',
                      (self.tree / SCRIPT).read_text())
        self.assertFalse([p for p in self.tree.rglob("*.tmp")])


class AllOrNone(TreeCopy):
    """Writes that fail part of the way leave every file as it was."""

    def write_in_process(self):
        """Runs the copy's script in this process, for a fault injected into it."""
        path = self.tree / SCRIPT
        module = types.ModuleType("make_message")
        module.__file__ = str(path)
        exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
        err = io.StringIO()
        with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
            status = module.main(["--line", "A new line.", "--write"])
        return subprocess.CompletedProcess([], status, "", err.getvalue())

    def test_a_failed_rename_puts_back_the_files_already_replaced(self):
        real = os.replace
        # The four files are renamed into place one after the other; any of
        # the renames may fail.
        for failing in (1, 2, 3, 4):
            with self.subTest(failing=failing):
                before = self.files()
                calls = []

                def replace(src, dst):
                    calls.append(dst)
                    if len(calls) == failing:
                        raise OSError(28, "No space left on device")
                    real(src, dst)

                with mock.patch("os.replace", replace):
                    got = self.write_in_process()
                self.assertRefused(got, ": No space left on device")
                self.assertEqual(self.files(), before)

    def test_a_failed_put_back_is_said_and_keeps_the_old_text(self):
        old = (self.tree / SOURCE).read_bytes()
        calls = []

        def replace(src, dst):
            calls.append(dst)
            if len(calls) >= 2:
                raise OSError(5, "Input/output error")
            os.rename(src, dst)

        with mock.patch("os.replace", replace):
            got = self.write_in_process()
        self.assertRefused(got, "could not put back src/run/run_schedule.h, whose old text "
                                "is in src/run/.run_schedule.h.")
        kept = [p for p in self.tree.rglob("*.tmp")]
        self.assertEqual(len(kept), 1)
        self.assertEqual(kept[0].read_bytes(), old)

    def test_a_file_size_limit_leaves_every_file_as_it_was(self):
        # 8192 bytes hold the source and the fixtures but not the script.
        self.assertGreater((self.tree / SCRIPT).stat().st_size, 8192)
        self.assertLess((self.tree / SOURCE).stat().st_size, 8192)
        self.assertLess((self.tree / RUN_FIXTURE).stat().st_size, 8192)
        before = self.files()

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))

        got = self.run_script("--line", "A new line.", "--write", preexec_fn=limit)
        self.assertRefused(got, "cannot write tools/make_message.py: File too large")
        self.assertEqual(self.files(), before)


class CommandLine(TreeCopy):
    def test_help_names_every_option_with_its_text(self):
        got = self.run_script("--help")
        self.assertEqual(got.returncode, 0)
        for option in ("--line TEXT", "--stored TEXT", "--write", "--check"):
            self.assertRegex(got.stdout, r"\n  %s +\w" % option)
        self.assertIn("tests/fixtures/message_run.txt", got.stdout)

    def test_misuse_exits_2_and_a_failed_output_1(self):
        got = self.run_script("--write", "--check")
        self.assertEqual(got.returncode, 2)
        self.assertIn("Try 'make_message.py --help' for more information.", got.stderr)
        with open("/dev/full", "w") as full:
            got = self.run_script(stdout=full)
        self.assertRefused(got, "write error: No space left on device")

    def test_ctrl_c_during_the_imports_ends_the_script_without_a_traceback(self):
        # A module beside the script comes before the library's: this one
        # stands for the script's first import and sends the SIGINT a Ctrl-C
        # would, at the moment the import runs.
        (self.tree / SCRIPT.parent / "argparse.py").write_text(
            "import os, signal\nos.kill(os.getpid(), signal.SIGINT)\n")
        got = self.run_script("--check")
        self.assertEqual((got.returncode, got.stderr), (-signal.SIGINT, ""))

    def test_ctrl_c_during_a_check_ends_it_without_a_traceback(self):
        # The source made a FIFO holds --check at its first read. A writer
        # can open it without waiting once the script has opened it to read;
        # the script then waits for a text that never comes.
        (self.tree / SOURCE).unlink()
        os.mkfifo(self.tree / SOURCE)
        checking = subprocess.Popen([sys.executable, str(self.tree / SCRIPT), "--check"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: checking.poll() is None and checking.kill())
        writer = []

        def opened():
            try:
                writer.append(os.open(self.tree / SOURCE, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:  # ENXIO: no reader yet
                pass
            return writer or checking.poll() is not None

        until(opened, "--check to open the source")
        self.assertTrue(writer, "--check ended before it read the source")
        self.addCleanup(os.close, writer[0])
        checking.send_signal(signal.SIGINT)
        _, err = checking.communicate(timeout=30)
        self.assertEqual((checking.returncode, err), (-signal.SIGINT, ""))


def strace_or_skip(test):
    """strace must be installed (.ci/run installs it); where it may not trace,
    as where ptrace is forbidden, the test is skipped."""
    test.assertIsNotNone(shutil.which("strace"), "strace is not installed (Debian: strace)")
    probe = subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        test.skipTest("strace cannot trace here: " + probe.stderr.strip())


def child_of(pid):
    """The pid of pid's child process, or None. (strace starts children of
    its own to try the kernel first: once the script has begun to write, it
    is strace's one child.)"""
    children = pathlib.Path("/proc/%d/task/%d/children" % (pid, pid)).read_text().split()
    return int(children[0]) if children else None


def waiting_for_a_lock(pid):
    """Whether pid waits in flock: /proc/locks lists a waiter after "->"."""
    return any(line.split()[1] == "->" and line.split()[5] == str(pid)
               for line in pathlib.Path("/proc/locks").read_text().splitlines()
               if len(line.split()) > 5)


def until(condition, what, limit=30):
    """Polls condition until it holds, for limit seconds at most: a script that
    hangs fails its test instead of hanging it."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            raise AssertionError("still waiting for " + what)
        time.sleep(0.01)


class Interrupted(TreeCopy):
    """A --write under signals, beside another one, through links."""

    def start_script(self, *args, hold=None, preexec_fn=None):
        """Starts the copy's script; with hold=(calls, n, us), under strace,
        which holds up the n-th of those system calls for us microseconds.
        Returns the process."""
        command = [sys.executable, str(self.tree / SCRIPT), *args]
        if hold is not None:
            calls, n, us = hold
            command = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + calls,
                       "-e", "inject=%s:delay_enter=%d:when=%d" % (calls, us, n), "--", *command]
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True, preexec_fn=preexec_fn)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def wait_for_the_lock(self, process):
        """Returns once process waits in flock; fails if it ends instead."""
        until(lambda: waiting_for_a_lock(process.pid) or process.poll() is not None,
              "the write to wait for the lock or end")
        self.assertIsNone(process.poll(), "the write did not wait for the lock")

    def leftovers(self):
        """Temporary files and the lock file anywhere in the scratch directory."""
        return [str(p) for p in pathlib.Path(self.scratch.name).rglob("*")
                if p.name.endswith(".tmp") or p.name == LOCK.name]

    def assertAllNew(self, line):
        self.assertEqual((self.tree / FIXTURE).read_text(), line + "\n")
        got = self.run_script("--check")  # the source and the script agree with it
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(self.leftovers(), [])

    def between_renames(self):
        """strace holds up the second rename (the fixture's) for a second,
        after the first (the source's): (hold, whether it has come to it)."""
        old = (self.tree / SOURCE).read_bytes()
        return (RENAMES, 2, 1000000), lambda: (self.tree / SOURCE).read_bytes() != old

    def write_under(self, endings, hold, reached):
        """Starts a write held up by hold, sends it each signal of endings
        once reached() holds, and checks that it ends by one of them, no
        traceback said, with every file new."""
        old_fixture = (self.tree / FIXTURE).read_bytes()
        process = self.start_script("--line", "A new line.", "--write", hold=hold,
                                    preexec_fn=no_core)
        until(lambda: reached() or process.poll() is not None, "the write to reach " + hold[0])
        self.assertIsNone(process.poll(), "the write ended before the signal")
        self.assertEqual((self.tree / FIXTURE).read_bytes(), old_fixture)
        script = child_of(process.pid)
        for ending in endings:
            os.kill(script, ending)
        _, err = process.communicate(timeout=30)
        # Ended by a signal, once the write was done: no traceback.
        self.assertIn(process.returncode, [-ending for ending in endings], err)
        self.assertEqual(err, "")
        self.assertAllNew("A new line.")

    def test_a_signal_during_the_write_waits_for_its_end(self):
        # The signal comes while strace holds up a call of the write: between
        # the first two renames, or while the source's first temporary file
        # is flushed, before any target is touched.
        strace_or_skip(self)

        def staging():
            return ("fsync", 1, 1000000), lambda: any((self.tree / SOURCE).parent.glob("*.tmp"))

        cases = [(signal.SIGINT, self.between_renames), (signal.SIGTERM, self.between_renames),
                 (signal.SIGHUP, self.between_renames), (signal.SIGTERM, staging)]
        for ending, case in cases:
            with self.subTest(signal=ending.name, held=case.__name__):
                self.tearDown()
                self.setUp()
                self.write_under((ending,), *case())

    def test_every_other_signal_that_ends_a_process_waits_too(self):
        # All at once, between the first two renames: any that acted at once
        # would end the write with some files new and others old.
        strace_or_skip(self)
        self.write_under(OTHER_ENDINGS, *self.between_renames())

    def test_check_names_and_write_removes_what_a_killed_write_left(self):
        # SIGKILL, which nothing holds, between the first two renames leaves
        # the files apart and seven temporary files: the new texts and the
        # old copies of all four but the source's new text, renamed into
        # place. Beside them are files the script did not make, each with a
        # name a little off its own or in a place it never writes.
        strace_or_skip(self)
        hold, reached = self.between_renames()
        process = self.start_script("--line", "A new line.", "--write", hold=hold)
        until(lambda: reached() or process.poll() is not None, "the first rename")
        os.kill(child_of(process.pid), signal.SIGKILL)
        process.communicate(timeout=30)  # strace ends after the script
        left = sorted(str(p.relative_to(self.tree)) for p in self.tree.rglob("*.tmp"))
        self.assertEqual(len(left), 7, left)
        not_its_own = {
            "src/run/.run_schedule.h.abcdefg.tmp": b"seven characters",
            "src/run/.run_schedule.h.abcdefghi.tmp": b"nine characters",
            "src/run/.run_schedule.h.ABCDEFGH.tmp": b"upper case",
            "src/run/run_schedule.h.abcdefgh.tmp": b"no leading dot",
            "src/run/.run_schedule.h.abcdefgh.tmp.keep": b"another suffix",
            "src/run/.other.h.abcdefgh.tmp": b"not a target's name",
            "tests/.message_line.txt.abcdefgh.tmp": b"not beside the target",
        }
        for rel, text in not_its_own.items():
            (self.tree / rel).write_bytes(text)
        (self.tree / "tests/fixtures/.message_run.txt.abcdefgh.tmp").mkdir()
        (self.tree / "tools/.make_message.py.abcdefgh.tmp").symlink_to("make_message.py")

        got = self.run_script("--check")
        self.assertRefused(got, "temporary files of a --write that has not finished: "
                                + ", ".join(left) + "; run --write")
        # A write that is refused removes none of them: every file stays as it
        # was, but the lock file the killed write left, which any write
        # removes when it is done.
        (self.tree / RUN_FIXTURE).chmod(0o444)
        before = {rel: text for rel, text in self.files().items() if rel != str(LOCK)}
        self.assertRefused(self.run_script("--line", "A new line.", "--write"),
                           "cannot write %s: Permission denied" % RUN_FIXTURE)
        self.assertEqual(self.files(), before)
        (self.tree / RUN_FIXTURE).chmod(0o644)
        got = self.run_script("--line", "A new line.", "--write")
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(self.run_script("--check").returncode, 0)
        self.assertEqual((self.tree / FIXTURE).read_text(), "A new line.\n")
        self.assertEqual({rel: (self.tree / rel).read_bytes() for rel in not_its_own}, not_its_own)
        self.assertTrue((self.tree / "tests/fixtures/.message_run.txt.abcdefgh.tmp").is_dir())
        self.assertTrue((self.tree / "tools/.make_message.py.abcdefgh.tmp").is_symlink())
        for rel in left:
            self.assertFalse(os.path.lexists(self.tree / rel), rel)

    def test_a_second_write_waits_for_the_first(self):
        # The first write is held up between its first two renames while the
        # second starts: unlocked, the second would write all four files
        # before the first renamed its last two over them.
        strace_or_skip(self)
        old_source = (self.tree / SOURCE).read_bytes()
        first = self.start_script("--line", "The first line.", "--write",
                                     hold=(RENAMES, 2, 2000000))
        until(lambda: (self.tree / SOURCE).read_bytes() != old_source or first.poll() is not None,
              "the first rename")
        second = self.start_script("--line", "The second line.", "--write")
        self.wait_for_the_lock(second)
        self.assertIsNone(first.poll(), "the first write ended before the second waited")
        for process in (first, second):
            _, err = process.communicate(timeout=30)
            self.assertEqual(process.returncode, 0, err)
        self.assertAllNew("The second line.")

    def test_three_writes_each_wait_for_the_one_before(self):
        # The first holds the lock, held up between its renames, and removes
        # its lock file as it ends. The second, waiting on that file, wakes
        # with a lock on a file no longer there: it must see that and lock a
        # new one. The third starts once the second writes (it is held up
        # between its renames too) and must wait for the second's new lock;
        # were the two to write at once, the files would end half one line
        # and half the other, which --check refuses.
        strace_or_skip(self)
        source = lambda: (self.tree / SOURCE).read_bytes()
        old_source = source()
        first = self.start_script("--line", "The first line.", "--write",
                                  hold=(RENAMES, 2, 1000000))
        until(lambda: source() != old_source or first.poll() is not None, "the first rename")
        first_source = source()
        second = self.start_script("--line", "The second line.", "--write",
                                   hold=(RENAMES, 2, 1500000))
        until(lambda: second.poll() is not None or (
            child_of(second.pid) is not None and waiting_for_a_lock(child_of(second.pid))),
            "the second write to wait for the lock")
        _, err = first.communicate(timeout=30)
        self.assertEqual(first.returncode, 0, err)
        until(lambda: source() != first_source or second.poll() is not None,
              "the second write's first rename")
        self.assertIsNone(second.poll(), "the second write ended before the third began")
        third = self.start_script("--line", "The third line.", "--write")
        until(lambda: third.poll() is not None or waiting_for_a_lock(third.pid),
              "the third write to wait for the lock")
        self.assertIsNone(third.poll(), "the third write did not wait for the second")
        for process in (second, third):
            _, err = process.communicate(timeout=30)
            self.assertEqual(process.returncode, 0, err)
        self.assertAllNew("The third line.")

    def test_each_staged_file_is_synced_before_its_rename(self):
        # strace names each descriptor's file (-y): every temporary file
        # renamed over a target was fsync'ed first, so that a crash after the
        # rename cannot leave a target empty.
        strace_or_skip(self)
        trace = pathlib.Path(self.scratch.name) / "trace"
        got = subprocess.run(["strace", "-f", "-y", "-qq", "-o", str(trace), "-e",
                              "trace=fsync,fdatasync," + RENAMES, "--", sys.executable,
                              str(self.tree / SCRIPT), "--line", "A new line.", "--write"],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(got.returncode, 0, got.stderr)
        synced, renamed = set(), []
        for line in trace.read_text().splitlines():
            sync = re.search(r"\bf(?:data)?sync\(\d+<([^>]*)>\) = 0", line)
            if sync:
                synced.add(os.path.basename(sync.group(1)))
            move = re.search(r'\brename(?:at2?)?\((?:[^,]*, )?"([^"]*)", ', line)
            if move and move.group(1).endswith(".tmp"):
                renamed.append(os.path.basename(move.group(1)))
                self.assertIn(renamed[-1], synced, "renamed before it was synced: " + line)
        self.assertGreaterEqual(len(renamed), len(FILES))
        self.assertAllNew("A new line.")

    def test_a_write_in_process_leaves_the_callers_signals_as_they_were(self):
        # The script used as a module: a write holds the ending signals while
        # it runs and gives them back, its caller's SIGINT handler untouched.
        sys.path.insert(0, str(self.tree / SCRIPT.parent))
        self.addCleanup(sys.path.remove, str(self.tree / SCRIPT.parent))
        import importlib
        module = importlib.import_module(SCRIPT.stem)
        self.addCleanup(sys.modules.pop, SCRIPT.stem, None)
        target = pathlib.Path(self.scratch.name) / "target.txt"
        target.write_text("old\n")

        def handler(number, frame):
            pass

        before = signal.signal(signal.SIGINT, handler)
        self.addCleanup(signal.signal, signal.SIGINT, before)
        # The caller's own mask: SIGUSR1 held, nothing else.
        mask = signal.pthread_sigmask(signal.SIG_SETMASK, [signal.SIGUSR1])
        self.addCleanup(signal.pthread_sigmask, signal.SIG_SETMASK, mask)
        module.write_files([(target, lambda old: "new\n")])
        self.assertEqual(target.read_text(), "new\n")
        self.assertIs(signal.getsignal(signal.SIGINT), handler)
        self.assertEqual(signal.pthread_sigmask(signal.SIG_BLOCK, []), {signal.SIGUSR1})

    def test_ctrl_c_ends_a_wait_for_the_lock_and_the_wait_ends_with_the_lock(self):
        # This test holds the lock, as a write would, in the way the script
        # takes it: the lock file created beside the script, removed before
        # it is let go.
        holder = os.open(self.tree / LOCK, os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(holder, fcntl.LOCK_EX)
        before = self.files()
        waiting = self.start_script("--line", "A new line.", "--write")
        self.wait_for_the_lock(waiting)
        os.kill(waiting.pid, signal.SIGINT)
        _, err = waiting.communicate(timeout=30)
        self.assertEqual((waiting.returncode, err), (-signal.SIGINT, ""))
        self.assertEqual(self.files(), before)

        waiting = self.start_script("--line", "A new line.", "--write")
        self.wait_for_the_lock(waiting)
        self.assertEqual(self.files(), before)
        os.unlink(self.tree / LOCK)
        os.close(holder)
        _, err = waiting.communicate(timeout=30)
        self.assertEqual(waiting.returncode, 0, err)
        self.assertAllNew("A new line.")

    def test_a_symbolic_link_stays_and_the_file_it_leads_to_is_written(self):
        # The file moves out of the tree and a link takes its place, in a
        # directory made read-only: the temporary files must go beside the
        # file the link leads to.
        for rel, chained in ((FIXTURE, False), (SOURCE, True)):
            with self.subTest(rel=str(rel), chained=chained):
                self.tearDown()
                self.setUp()
                elsewhere = pathlib.Path(self.scratch.name) / "elsewhere"
                elsewhere.mkdir()
                real = elsewhere / rel.name
                shutil.move(self.tree / rel, real)
                real.chmod(0o640)
                if chained:  # an absolute link to a relative one
                    links = {elsewhere / "link": rel.name, self.tree / rel: str(elsewhere / "link")}
                else:
                    links = {self.tree / rel: "../../../elsewhere/" + rel.name}
                # The other files of that directory are links there too: the
                # directory takes no temporary file of theirs either.
                for other in FILES:
                    if other.parent == rel.parent and other != rel:
                        shutil.move(self.tree / other, elsewhere / other.name)
                        links[self.tree / other] = "../../../elsewhere/" + other.name
                for link, text in links.items():
                    link.symlink_to(text)
                (self.tree / rel).parent.chmod(0o555)
                got = self.run_script("--line", "A new line.", "--write",
                                      preexec_fn=heeding_modes)
                self.assertEqual(got.returncode, 0, got.stderr)
                self.assertEqual({link: os.readlink(link) for link in links}, links)
                self.assertEqual(stat.S_IMODE(real.stat().st_mode), 0o640)
                # --check reads the new text through the link.
                self.assertAllNew("A new line.")

    def test_each_file_keeps_its_mode(self):
        # None of them the 0600 a temporary file is made with.
        modes = {SOURCE: 0o640, SCRIPT: 0o755, FIXTURE: 0o664, RUN_FIXTURE: 0o660}
        for rel, mode in modes.items():
            (self.tree / rel).chmod(mode)
        got = self.run_script("--line", "A new line.", "--write")
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertAllNew("A new line.")
        self.assertEqual({rel: stat.S_IMODE((self.tree / rel).stat().st_mode) for rel in modes},
                         modes)


class RoundTrip(unittest.TestCase):
    # The tests of the copy that check the line the program prints or the
    # figures of its reduction.
    FACT_TESTS = (
        "MakeMessage.SourceMatchesTheLine",
        "MessageBlock.StoredTextReducesAndUnmasksToTheLine",
        "MessageBlock.UnmaskingXorsTheMasksThatTurnTheReducedBlockIntoTheLine",
        "StartRun.PausesPrintsAndReadsInOrder",
        "Plan.FollowsTheRunUpToTheLine",
        "Watch.PlacesTheLongSleepAndTheReduction",
        "Watch.ResolvesAWrappedCounterWithTheCpuTime",
        "Watch.PlacesTheCopyLoopByCycles",
        "Estimate.ReadsSamplesOfEveryKind",
        "PlanTool.OptionsOutputAndBadInput",
        "PlanWatch.TheRunsFingerprint",
        "Install.InstalledProgramsAndPages",
        "ManPage.QuotesTheStoredTextsFigures",
        "PlanTool.JsonAndSvgOfThePlan",
        "Docs.QuoteTheRunAsItIs",
    )

    def setUp(self):
        if CMAKE is None:
            self.skipTest("no cmake given: run as MakeMessage.RoundTrip")

    def test_one_write_one_build_and_the_line_and_figure_tests_pass(self):
        with tempfile.TemporaryDirectory() as scratch:
            tree = pathlib.Path(scratch) / "tree"
            shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns("build", ".git"))
            old = run_facts.message_run(tree)
            got = subprocess.run([sys.executable, tree / SCRIPT, "--line", NEW_LINE,
                                  "--stored", NEW_STORED, "--write"],
                                 capture_output=True, text=True)
            self.assertEqual(got.returncode, 0, got.stderr)
            # Figures the tree's tests would miss if they held the old ones,
            # and a count past 2^64 for the tests of the counter's wrap.
            new = run_facts.message_run(tree)
            self.assertEqual(new["stored_text"], NEW_STORED)
            self.assertNotEqual(new["passes"], old["passes"])
            self.assertNotEqual(new["first_waits"], old["first_waits"])
            banner = sum(sum(waits) for _, waits in run_facts.banner_slices(tree))
            self.assertGreater(banner + new["first_waits"][0] + new["first_waits"][1], 1 << 64)

            build = pathlib.Path(scratch) / "build"
            steps = [
                [CMAKE, "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_CXX_COMPILER=" + CXX, "-DQUILL_BUILD_BENCH=OFF"],
                # Only what these tests run and the install test installs;
                # the other test programs are not built.
                [CMAKE, "--build", build, "-j", "6", "--target", "quillobrantix",
                 "quillobrantix-plan", "quill_routines", "test_run", "test_plan", "test_watch",
                 "quill_elf_probe"],
                # The README's and the documents' quotes of the run.
                [CMAKE, "--build", build, "--target", "docs"],
                [CTEST, "--test-dir", build, "-j", "6", "--no-tests=error",
                 "--output-on-failure",
                 "-R", "^(%s)$" % "|".join(re.escape(t) for t in self.FACT_TESTS)],
            ]
            for step in steps:
                got = subprocess.run(step, capture_output=True, text=True)
                self.assertEqual(got.returncode, 0, got.stdout + got.stderr)
            self.assertIn("0 tests failed out of %d" % len(self.FACT_TESTS), got.stdout)
            self.assertNotIn("Skipped", got.stdout)

            plan = subprocess.run([build / "tools" / "plan" / "quillobrantix-plan", "--rate", "1e9"],
                                  capture_output=True, text=True, check=True)
            self.assertIn(plan_quoted(NEW_LINE) + " and a newline", squeezed(plan.stdout))
            self.assertIn("\n  %d passes, " % new["passes"], plan.stdout)
            self.assertIn("first pass: busy waits of %d and %d iterations" % tuple(new["first_waits"]),
                          squeezed(plan.stdout))


if __name__ == "__main__":
    ROOT = pathlib.Path(sys.argv[1])
    selected = []
    if len(sys.argv) > 4:
        CMAKE, CTEST, CXX = sys.argv[2:5]
        selected = ["RoundTrip"]
    unittest.main(argv=sys.argv[:1] + selected, verbosity=2)
