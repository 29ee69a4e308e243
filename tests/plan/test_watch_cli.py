#!/usr/bin/env python3
"""quillobrantix-plan --pid and --watch on real processes: the release program
started here, processes that are no run, an installed stripped program, and
the tool run as another user, who may not read the program's memory.

Usage: test_watch_cli.py TOOL PROGRAM EXAMPLE_TEXT CMAKE BUILD_DIR [TEST ...]

Where the program stands is checked against the banner table below (the
waits before each slice), never against the tool's own figures.
"""

import os
import pathlib
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = PROGRAM = EXAMPLE = CMAKE = BUILD = None

# The banner: each slice's text and the busy waits before it.
SLICES = [
    ("...W", [1462644270]), ("elco", [13969, 133781, 13969]), ("me t", [1948280173]),
    ("o Qu", [22433, 1968250991]), ("illo", [2217]), ("bran", [6737]), ("tix!", [280769722]),
    ("...\\n", [170798638]), ("...T", [100879473]), ("his ", [118]), ("coul", [1819635555]),
    ("d ta", [272500070]), ("ke a", [172417, 9451, 172417]), (" ver", [5152691, 1919252000]),
    ("y lo", [1869357177]), ("ng t", [1948280686]), ("ime.", [2701, 778399081]),
    ("..\\n\\0", [667182]),
]


def before_slice(k):
    """Iterations before slice k (1-based) begins its waits."""
    return sum(sum(waits) for _, waits in SLICES[:k - 1])


def expected_now(counter, state):
    """The report's "Now:" text for a counter within the banner, from the table."""
    total = 0
    for k, (text, waits) in enumerate(SLICES, 1):
        for j, wait in enumerate(waits, 1):
            if total < counter < total + wait or (counter == total and j > 1):
                return 'banner slice %d of 18 ("%s"): busy wait %d of %d, %d of %d iterations done' % (
                    k, text, j, len(waits), counter - total, wait)
            if counter == total and j == 1 and k > 1 and state == "R":
                return 'banner slice %d of 18 ("%s"): busy wait 1 of %d, 0 of %d iterations done' % (
                    k, text, len(waits), wait)
            if counter == total and j == 1 and k > 1:
                return "the sleep after banner slice %d of 18 (before slice %d)" % (k - 1, k)
            total += wait
    return "the long sleep after the banner"


def tool(*args, user=None, timeout=60):
    command = [TOOL, *map(str, args)]
    if user is not None:
        command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", *command]
    return subprocess.run(command, capture_output=True, timeout=timeout)


def why_memory_is_closed():
    """Why the tool may not read the memory of a program this test starts, or None.

    Under Yama's ptrace_scope 1 only an ancestor (or root) may read another
    process's memory, and the tool is the program's sibling here; the tool
    then says its position is estimated, so the exact checks cannot hold."""
    try:
        with open("/proc/sys/kernel/yama/ptrace_scope") as f:
            scope = int(f.read())
    except (OSError, ValueError):
        return None
    if scope >= 1 and os.geteuid() != 0:
        return "Yama's ptrace_scope is %d here: a sibling may not read the program's memory" % scope
    return None


class ReadsMemory(unittest.TestCase):
    """Tests that need the tool to read the program's memory."""

    def setUp(self):
        why = why_memory_is_closed()
        if why is not None:
            self.skipTest(why)


class Program:
    """The program on a text, its standard output on a pipe read here."""

    def __init__(self, program=None, text=None, cwd=None, prefix=()):
        self.proc = subprocess.Popen([*prefix, program or PROGRAM, text or EXAMPLE],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=cwd)
        self.pid = self.proc.pid
        self.got = b""

    def read_until(self, count, limit=120):
        deadline = time.monotonic() + limit
        while len(self.got) < count:
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                raise AssertionError("only %d bytes after %d s" % (len(self.got), limit))
            chunk = os.read(self.proc.stdout.fileno(), count - len(self.got))
            if not chunk:
                raise AssertionError("standard output closed after %d bytes" % len(self.got))
            self.got += chunk

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


def report(pid, *extra, user=None):
    got = tool("--pid", pid, *extra, user=user)
    return got.returncode, got.stdout.decode(), got.stderr.decode()


def counter_of(text):
    found = re.search(r"\n  counter     (\d+) busy-wait iterations, read from its memory\n", text)
    return int(found.group(1)) if found else None


def now_of(text):
    found = re.search(r"\nNow(?:, ESTIMATED)?: (.*)\n", text)
    return found.group(1) if found else None


def state_of(text):
    return re.search(r"\n  state       \S+ \((\w)\)", text).group(1)


class Refusals(unittest.TestCase):
    def assert_refused(self, pid, message):
        code, out, err = report(pid)
        self.assertEqual(code, 1, out + err)
        self.assertEqual(out, "")
        self.assertEqual(err, "quillobrantix-plan: %s\n" % message)

    def test_a_process_that_is_no_run(self):
        sleeper = subprocess.Popen(["sleep", "60"])
        try:
            self.assert_refused(sleeper.pid, "process %d is not a quillobrantix run" % sleeper.pid)
        finally:
            sleeper.kill()
            sleeper.wait()

    def test_a_process_that_does_not_exist(self):
        # Process IDs stay below pid_max.
        pid = int(pathlib.Path("/proc/sys/kernel/pid_max").read_text())
        self.assert_refused(pid, "no process %d" % pid)

    def test_a_zombie(self):
        child = subprocess.Popen(["true"])
        try:
            deadline = time.monotonic() + 10
            while (time.monotonic() < deadline and
                   pathlib.Path("/proc/%d/stat" % child.pid).read_text().split(") ")[1][0] != "Z"):
                time.sleep(0.01)
            self.assert_refused(child.pid, "process %d has ended (a zombie its parent has not reaped)"
                                % child.pid)
        finally:
            child.wait()

    def test_misuse_is_named_with_status_2(self):
        for args, message in [
                (["--watch"], "option '--watch' needs '--pid'"),
                (["--pid", "many"], "invalid process ID 'many'"),
                (["--pid=1", "--watch", "2"], "the interval of '--watch' goes after '=': --watch=2"),
                (["--pid=1", EXAMPLE],
                 "'--pid' takes no FILE: the process reads the file on its own command line")]:
            with self.subTest(args=args):
                got = tool(*args)
                self.assertEqual(got.returncode, 2)
                self.assertEqual(got.stdout, b"")
                self.assertEqual(got.stderr.decode(), "quillobrantix-plan: %s\n"
                                 "Try 'quillobrantix-plan --help' for more information.\n" % message)


class JustStarted(ReadsMemory):
    """Reports made at once, in the program's opening sleep."""

    def test_the_input_comes_from_its_command_line_and_working_directory(self):
        with tempfile.TemporaryDirectory() as scratch:
            name = 'a "b"\n.txt'
            shutil.copy(EXAMPLE, os.path.join(scratch, name))
            program = Program(text=name, cwd=scratch)
            try:
                asked = time.monotonic()
                code, out, err = report(program.pid)
                took = time.monotonic() - asked
            finally:
                program.stop()
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")
        escaped = '"%s/a \\"b\\"\\n.txt"' % os.path.realpath(scratch)
        self.assertIn("\n  input file  %s\n" % escaped, out)
        self.assertIn("the one this tool was built beside", out)
        # No busy wait has run yet, so the rate is not the process's own:
        # the tool times its own spin_wait (some 1.3 s) and then takes the
        # sample it reports, of the moment it prints: the process is at least
        # as old as the tool's whole run, less the printing. The first busy
        # wait begins 1.46 s after the start (900100 + 555555 us of sleeps).
        self.assertIn("this tool's own spin_wait timed now", out)
        self.assertRegex(out, r"\nNow: the (opening sleep|banner's first sleep, before slice 1 of 18): "
                         r"about .* slept\n")
        self.assertEqual(counter_of(out), 0)
        started = seconds_of(re.search(r"\n  started     (\S+ \S+) ago", out).group(1))
        self.assertGreaterEqual(started, took - 0.1, out)

    def test_ctrl_c_during_the_first_measurement_ends_the_watch(self):
        # In the opening sleep the first sample needs the tool's own rate,
        # timed for 1.3 s; Ctrl-C in it ends the watch as at any other time.
        program = Program()
        try:
            watch = subprocess.Popen([TOOL, "--pid", str(program.pid), "--watch"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(0.5)
            sent = time.monotonic()
            watch.send_signal(signal.SIGINT)
            out, err = watch.communicate(timeout=30)
            ended = time.monotonic() - sent
        finally:
            program.stop()
        self.assertEqual(watch.returncode, 0, err)
        self.assertEqual(err, b"")
        lines = out.decode().splitlines()
        self.assertTrue(lines[0].startswith("# quillobrantix-plan --watch: process %d" % program.pid))
        self.assertEqual(lines[-1], "# watch ended; process %d goes on" % program.pid)
        self.assertEqual(len(lines), 3, out)
        # At the measurement's next reading of the clock, not at its end.
        self.assertLess(ended, 0.5)

    def test_another_build_is_said_so_and_not_placed(self):
        # The same program with one byte of its build ID changed: nothing it
        # runs differs, but this tool cannot know that.
        with tempfile.TemporaryDirectory() as scratch:
            data = bytearray(pathlib.Path(PROGRAM).read_bytes())
            note = data.find(bytes.fromhex("040000001400000003000000474e5500"))
            self.assertGreater(note, 0)
            data[note + 16] ^= 0xFF
            other = pathlib.Path(scratch, "quillobrantix")
            other.write_bytes(bytes(data))
            other.chmod(0o755)
            program = Program(program=str(other))
            try:
                code, out, err = report(program.pid, "--rate=1e9")
            finally:
                program.stop()
        self.assertEqual(code, 0, err)
        self.assertIn("NOT the one this tool was built beside", out)
        self.assertIn("Where it stands is not shown", out)
        self.assertIsNone(now_of(out))


class RunningProgram(ReadsMemory):
    """The program in its banner's real time (these tests take seconds)."""

    def assert_placed(self, out, low, high):
        counter = counter_of(out)
        self.assertIsNotNone(counter, out)
        self.assertGreaterEqual(counter, low, out)
        self.assertLessEqual(counter, high, out)
        self.assertTrue(now_of(out).startswith(expected_now(counter, state_of(out))), out)

    def test_placed_exactly_after_4_and_after_32_bytes(self):
        program = Program()
        try:
            for slices in (1, 8):
                with self.subTest(slices=slices):
                    program.read_until(4 * slices)
                    code, out, err = report(program.pid)
                    self.assertEqual(code, 0, err)
                    self.assertIn("\n  output      %d bytes in %d write calls\n"
                                  % (4 * slices, slices), out)
                    # Slice k is out: its waits are done, the next slice's
                    # are not.
                    self.assert_placed(out, before_slice(slices + 1), before_slice(slices + 2))
            # Being watched changed nothing: the banner arrives whole.
            program.read_until(72)
            self.assertEqual(program.got[:12], b"...Welcome t")
            self.assertEqual(program.got[-4:], b"..\n\0")
        finally:
            program.stop()

    def test_a_stopped_process_is_reported_as_stopped(self):
        program = Program()
        try:
            program.read_until(8)
            time.sleep(0.8)  # into slice 3's wait of 1948280173 iterations
            os.kill(program.pid, signal.SIGSTOP)
            time.sleep(0.1)
            first = report(program.pid)[1]
            time.sleep(0.3)
            code, second, err = report(program.pid)
            self.assertEqual(code, 0, err)
            self.assertIn("STOPPED (T)", second)
            self.assertIn("after it is continued", second)
            self.assertEqual(counter_of(first), counter_of(second))
            self.assert_placed(second, before_slice(3), before_slice(4))
            os.kill(program.pid, signal.SIGCONT)
        finally:
            program.stop()

    def test_watch_writes_a_line_a_sample_and_ends_with_the_process_or_ctrl_c(self):
        program = Program()
        try:
            watch = subprocess.Popen([TOOL, "--pid", str(program.pid), "--watch=0.25"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            program.read_until(12)
            watch.send_signal(signal.SIGINT)
            out, err = watch.communicate(timeout=30)
            self.assertEqual(watch.returncode, 0, err)
            lines = out.decode().splitlines()
            self.assertEqual(lines[1], "# time elapsed_s state stage position iterations "
                             "rate_interval rate_start mode")
            self.assertEqual(lines[-1], "# watch ended; process %d goes on" % program.pid)
            samples = [line.split(" ") for line in lines[2:-1]]
            self.assertGreater(len(samples), 8)
            counts = [int(s[5]) for s in samples]
            self.assertEqual(counts, sorted(counts))
            for s in samples:
                self.assertEqual(len(s), 9, s)
                self.assertRegex(s[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
                self.assertIn(s[3], ("opening-sleep", "banner"))
                self.assertEqual(s[8], "exact")
            # It moved through the slices, and placed each as the table says.
            self.assertIn("slice=3/18,wait=1/1,", out.decode())
            for s in samples:
                found = re.match(r"slice=(\d+)/18,wait=(\d)/\d,done=(\d+)/(\d+)$", s[4])
                if found:
                    k, j, done, wait = map(int, found.groups())
                    self.assertEqual(before_slice(k) + sum(SLICES[k - 1][1][:j - 1]) + done, int(s[5]))
                    self.assertEqual(wait, SLICES[k - 1][1][j - 1])

            watch = subprocess.Popen([TOOL, "--pid", str(program.pid), "--watch=0.2"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(0.5)
            # Killed and not yet reaped: a zombie has ended too.
            os.kill(program.pid, signal.SIGKILL)
            out, err = watch.communicate(timeout=30)
            self.assertEqual(watch.returncode, 0, err)
            self.assertTrue(out.decode().endswith("# process %d has ended\n" % program.pid), out)
        finally:
            program.stop()

    def test_watch_redraws_in_place_on_a_terminal(self):
        program = Program()
        master, slave = pty.openpty()
        try:
            # --rate: a process that has not yet run enough busy waits for a
            # rate of its own would otherwise have the tool time its own
            # spin_wait first, for over a second.
            watch = subprocess.Popen([TOOL, "--pid", str(program.pid), "--watch=0.2",
                                      "--rate=3e9"], stdout=slave, stderr=subprocess.DEVNULL)
            os.close(slave)
            shown = b""
            # Four redraws take 0.6 s; a loaded machine gets ten seconds.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and shown.count(b"\x1b[H") <= 3:
                if select.select([master], [], [], 0.1)[0]:
                    shown += os.read(master, 65536)
            watch.send_signal(signal.SIGINT)
            watch.wait(timeout=30)
            while select.select([master], [], [], 0.2)[0]:
                try:
                    shown += os.read(master, 65536)
                except OSError:
                    break
            self.assertEqual(watch.returncode, 0)
            self.assertGreater(shown.count(b"\x1b[H"), 3)
            self.assertIn(b"Watching process %d every 0.2 s" % program.pid, shown)
            self.assertIn(b"\x1b[K", shown)
            self.assertIn(b"Watch ended; process %d goes on." % program.pid, shown)
        finally:
            os.close(master)
            program.stop()

    def test_without_the_right_to_read_memory_it_estimates(self):
        # As another user this tool may not read the root-owned program's
        # memory, executable or output counts; its CPU time and state it may.
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to run the tool as another user")
        program = Program()
        with tempfile.TemporaryDirectory() as scratch:
            os.chmod(scratch, 0o755)
            global TOOL
            own_tool, TOOL = TOOL, shutil.copy(TOOL, scratch)
            try:
                program.read_until(16)
                code, out, err = report(program.pid, user=65534)
                # The exact reading, a moment later: the tool needs no rate
                # of its own for it.
                TOOL = own_tool
                exact = report(program.pid)[1]
            finally:
                TOOL = own_tool
                program.stop()
        self.assertEqual(code, 0, err)
        self.assertIn("Now, ESTIMATED: ", out)
        self.assertIn("Its counter cannot be read: its executable cannot be read (Permission denied).",
                      out)
        self.assertIn("output      cannot be read (Permission denied)", out)
        self.assertIsNone(counter_of(out))
        # The tool timed its own spin_wait for 1.3 s before the sample, so the
        # run is past slice 4 by then; the slices the estimate names (or the
        # range it names) hold the one the exact reading names a moment
        # later, or that one is the next.
        named = [int(k) for k in re.findall(r"slice (\d+) of 18", now_of(out))]
        self.assertTrue(named, out)
        found = re.search(r"slice (\d+) of 18", now_of(exact))
        self.assertIsNotNone(found, exact)
        self.assertGreaterEqual(int(found.group(1)), min(named), out + exact)
        self.assertLessEqual(int(found.group(1)), max(named) + 1, out + exact)


def seconds_of(text):
    """A duration as the report writes it: "850.2 ms", "14.52 s", "1.7 min"."""
    number, unit = text.split()
    return float(number) * {"ms": 0.001, "s": 1, "min": 60}[unit]


def idlest_cpu():
    """The CPU this test may use that was idle longest over a fifth of a second,
    so that the two runs share it with as little else as may be."""
    def idle():
        ticks = {}
        for line in pathlib.Path("/proc/stat").read_text().splitlines():
            fields = line.split()
            if fields[0].startswith("cpu") and fields[0] != "cpu":
                ticks[int(fields[0][3:])] = int(fields[4])
        return ticks
    before = idle()
    time.sleep(0.2)
    after = idle()
    allowed = os.sched_getaffinity(0)
    return max(allowed, key=lambda c: after.get(c, 0) - before.get(c, 0))


class SharedCpu(ReadsMemory):
    def test_the_banner_end_is_forecast_at_the_share_of_the_cpu_it_gets(self):
        # Two runs started together on one CPU get about half of it each in
        # their busy waits; the forecast must allow for that.
        taskset = shutil.which("taskset")
        if taskset is None:
            self.skipTest("needs taskset to put two runs on one CPU")
        cpu = idlest_cpu()
        programs = [Program(prefix=[taskset, "-c", str(cpu)]) for _ in range(2)]
        try:
            watched = programs[0]
            watched.read_until(16)
            asked = time.monotonic()
            code, out, err = report(watched.pid)
            answered = time.monotonic()
            self.assertEqual(code, 0, err)
            forecast = seconds_of(re.search(r"\n  the banner ends +in (\S+ \S+) ", out).group(1))
            share = float(re.search(r"\nCPU share: ([\d.]+) % of a CPU while it runs, since its "
                                    r"start", out).group(1))
            watched.read_until(72)
            real = time.monotonic() - (asked + answered) / 2
        finally:
            for program in programs:
                program.stop()
        self.assertLess(share, 75, out)
        self.assertLess(abs(forecast - real), 0.1 * real,
                        "forecast %.2f s, ended after %.2f s\n%s" % (forecast, real, out))


class Installed(ReadsMemory):
    def test_an_installed_stripped_program_is_watched_exactly(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix, "--strip"], check=True,
                           stdout=subprocess.DEVNULL)
            installed = os.path.join(prefix, "bin", "quillobrantix")
            sections = subprocess.run(["readelf", "-S", "-W", installed], capture_output=True,
                                      text=True, check=True).stdout
            self.assertNotIn(".symtab", sections)
            self.assertIn("quill_spin_count", sections)
            program = Program(program=installed)
            try:
                program.read_until(8)
                got = subprocess.run([os.path.join(prefix, "bin", "quillobrantix-plan"), "--pid",
                                      str(program.pid)], capture_output=True, text=True, timeout=60)
            finally:
                program.stop()
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertIn("the one this tool was built beside", got.stdout)
        counter = counter_of(got.stdout)
        self.assertIsNotNone(counter, got.stdout)
        self.assertGreaterEqual(counter, before_slice(3))
        self.assertLessEqual(counter, before_slice(4))
        self.assertTrue(now_of(got.stdout).startswith(expected_now(counter, state_of(got.stdout))))


if __name__ == "__main__":
    TOOL, PROGRAM, EXAMPLE, CMAKE, BUILD = sys.argv[1:6]
    unittest.main(argv=[sys.argv[0], *sys.argv[6:]], verbosity=2)
