#!/usr/bin/env python3
"""quillobrantix-plan --pid and --watch on real processes: the release program
started here, processes that are no run, an installed stripped program, and
the tool run as another user, who may not read the program's memory. Other
builds of the run, and programs of another run, are in test_watch_builds.py.

Usage: test_watch_cli.py TOOL PROGRAM EXAMPLE_TEXT CMAKE BUILD_DIR [TEST ...]

Where the program stands is checked against the banner table of the schedule
(src/run/run_schedule.h, read through tests/support/run_facts.py: the waits
before each slice), never against the tool's own figures.
"""

import datetime
import fcntl
import os
import pathlib
import pty
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

TOOL = PROGRAM = EXAMPLE = CMAKE = BUILD = None

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import plan_json  # noqa: E402
import run_facts  # noqa: E402 (found through the path above)
from pipe_watch import pipe_watch  # noqa: E402
from report_words import squeezed  # noqa: E402
from terminal_reads import read_terminal, why_memory_is_closed  # noqa: E402

# The banner, from the schedule's table: each slice's text as the tool quotes
# it and the busy waits before it.
SLICES = [(run_facts.shown_slice(text), waits) for text, waits in run_facts.banner_slices()]


def before_slice(k):
    """Iterations before slice k (1-based) begins its waits."""
    return sum(sum(waits) for _, waits in SLICES[:k - 1])


def banner_bytes():
    """The banner's 72 bytes, from the table's slices."""
    return "".join(text for text, _ in SLICES).encode().decode("unicode_escape").encode("latin-1")


def expected_place(counter, state):
    """Where a counter within the banner places the program, from the table,
    as the JSON document's position says it: its stage, its step, its slice
    (a sleep's the one it comes before) and its busy wait (the wait, of how
    many, iterations done, of how many)."""
    total = 0
    for k, (_, waits) in enumerate(SLICES, 1):
        for j, wait in enumerate(waits, 1):
            if total < counter < total + wait or (counter == total and j > 1):
                return ("banner", "spin", k, (j, len(waits), counter - total, wait))
            if counter == total and j == 1 and k > 1 and state == "R":
                return ("banner", "spin", k, (1, len(waits), 0, wait))
            if counter == total and j == 1 and k > 1:
                return ("banner", "sleep", k, None)
            total += wait
    return ("long-sleep", "sleep", None, None)


def place_of(doc):
    """The place a --json report gives, in the terms of expected_place."""
    at = doc["position"]
    wait = (None if at["wait"] is None
            else (at["wait"], at["wait_count"], int(at["done"]), int(at["total"])))
    return (at["stage"], at["step"], at["slice"], wait)


def tool(*args, user=None, timeout=60):
    command = [TOOL, *map(str, args)]
    if user is not None:
        command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", *command]
    return subprocess.run(command, capture_output=True, timeout=timeout)


def watch_on_pty(pid, interval, term="xterm", columns=80, rows=24, first=None,
                 until=lambda shown: False, then=None):
    """The tool's --watch of pid at --rate=3e9 (no measurement of its own
    spin_wait first) on a pseudo-terminal of columns x rows, TERM as given
    (None: unset). first(watch) runs before anything is read; the terminal is
    then read until until(shown) holds or the watch ends, then(watch, master,
    shown) acting on the way until it returns true; then Ctrl-C, and the
    terminal is read until the watch has exited and written its last.
    Returns: (status, standard error, all the watch wrote)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    env = {k: v for k, v in os.environ.items() if k != "TERM"}
    if term is not None:
        env["TERM"] = term
    shown = b""

    with tempfile.TemporaryFile() as err:
        watch = subprocess.Popen([TOOL, "--pid", str(pid), "--watch=%s" % interval, "--rate=3e9"],
                                 stdout=slave, stderr=err, env=env)
        try:
            if first is not None:
                first(watch)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and watch.poll() is None and not until(shown):
                if select.select([master], [], [], 0.1)[0]:
                    shown += os.read(master, 65536)
                if then is not None and then(watch, master, shown):
                    then = None
            if watch.poll() is None:
                watch.send_signal(signal.SIGINT)
            shown += read_terminal(master, watch)
            watch.wait(timeout=30)
        finally:
            if watch.poll() is None:
                watch.kill()
                watch.wait()
            os.close(slave)
            os.close(master)
        err.seek(0)
        return watch.returncode, err.read().decode(), shown


class ReadsMemory(unittest.TestCase):
    """Tests that need the tool to read the program's memory."""

    def setUp(self):
        why = why_memory_is_closed()
        if why is not None:
            self.skipTest(why)


class Program:
    """The program on a text, its standard output on a pipe read here."""

    def __init__(self, program=None, text=None, cwd=None, argv0=None, prefix=()):
        program = program or PROGRAM
        self.proc = subprocess.Popen([*prefix, argv0 or program, EXAMPLE if text is None else text],
                                     executable=None if prefix else program,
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


def report(pid, *extra, user=None, timeout=60):
    got = tool("--pid", pid, *extra, user=user, timeout=timeout)
    return got.returncode, got.stdout.decode(), got.stderr.decode()


def counter_of(text):
    found = re.search(r"\n  counter     (\d+) busy-wait iterations, read from its memory\n", text)
    return int(found.group(1)) if found else None


def now_of(text):
    found = re.search(r"\nNow(?:, ESTIMATED)?: (.*)\n", text)
    return found.group(1) if found else None


def has_executable(pid):
    try:
        os.readlink("/proc/%d/exe" % pid)
        return True
    except OSError:
        return False


class Refusals(unittest.TestCase):
    def assert_refused(self, pid, message):
        # Every refusal comes within a second (the longest, of a fork that
        # never execs, after the tool's bounded wait for its exec); a tool
        # that lost that bound fails here, not at the test's timeout.
        try:
            code, out, err = report(pid, timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("no answer within 10 s for process %d: a wait has lost its bound" % pid)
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

    def test_a_fork_is_read_once_it_has_execd(self):
        # As the shell's child of `quillobrantix text & pid=$!`, a fork is
        # for a moment still its parent's program (this Python). One that
        # execs the program 0.2 s later is read as the run it has become;
        # one that never execs is refused once the tool has waited for it.
        def fork(execs):
            pid = os.fork()
            if pid == 0:
                try:
                    time.sleep(0.2)
                    if execs:
                        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
                        os.execv(PROGRAM, [PROGRAM, EXAMPLE])
                    time.sleep(60)
                finally:
                    os._exit(127)
            return pid

        def end(pid):
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)

        pid = fork(execs=True)
        try:
            code, out, err = report(pid, "--rate=3e9", timeout=10)
        finally:
            end(pid)
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn("the one this tool plays", out)
        self.assertIn('\n  input file  "%s"\n' % EXAMPLE, out)
        pid = fork(execs=False)
        try:
            self.assert_refused(pid, "process %d is not a quillobrantix run" % pid)
        finally:
            end(pid)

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

    def test_a_process_tearing_down_its_memory_is_ending(self):
        # Killed, a process with a gigabyte of memory takes a tenth of a second
        # or more to free it, with no executable and no memory left but still
        # listed: neither "not a quillobrantix run" nor a read that failed
        # with "(Success)". The report says it is ending; a watch ends with
        # its usual line.
        said = set()
        for attempt in range(3):
            hog = subprocess.Popen([sys.executable, "-c", "import sys, time\n"
                                    "b = b'1' * (1 << 30)\nprint(flush=True)\ntime.sleep(60)"],
                                   stdout=subprocess.PIPE)
            try:
                hog.stdout.readline()
                hog.kill()
                # Until the kill is acted on, the hog is a live Python and
                # rightly "not a quillobrantix run". Its executable's link
                # goes when it lets go of its memory, and never comes back:
                # from then on it is ending or gone.
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline and has_executable(hog.pid):
                    time.sleep(0.001)
                for watch in (False, True) * 20:
                    got = tool("--pid", hog.pid, *(["--watch=0.1"] if watch else []))
                    out = (got.stdout + got.stderr).decode()
                    if "zombie" in out or "no process" in out:
                        break
                    if "ended while it was read" in out:
                        continue
                    if watch:
                        self.assertEqual((got.returncode, out),
                                         (0, "# process %d has ended\n" % hog.pid))
                    else:
                        self.assertEqual((got.returncode, out),
                                         (1, "quillobrantix-plan: process %d is ending\n" % hog.pid))
                    said.add(watch)
            finally:
                hog.kill()
                hog.wait()
                hog.stdout.close()
            if said == {False, True}:
                return
        if not said:
            self.skipTest("no process was caught while it freed its memory")


class Count(unittest.TestCase):
    """A watch that ends by itself after N samples, as `vmstat 1 5` does."""

    def test_a_count_ends_the_watch_after_that_many_samples_with_status_0(self):
        # --rate: no timing of this tool's own spin_wait before the first
        # sample. The watch must end by itself: communicate() gives it 30 s.
        program = Program()
        try:
            for args, count, interval in (
                    (["--pid", program.pid, "--watch=0.1", "--count=3"], 3, 0.1),
                    (["-p", program.pid, "-i", "0.2", "-n", "2"], 2, 0.2),
                    (["-p", program.pid, "--interval", "0.1", "-wn1"], 1, 0.1)):
                with self.subTest(args=args):
                    watch = subprocess.Popen([TOOL, *map(str, args), "--rate=3e9"],
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    out, err = watch.communicate(timeout=30)
                    self.assertEqual((watch.returncode, err), (0, b""))
                    lines = out.decode().splitlines()
                    self.assertEqual(lines[1], "# time elapsed_s state stage position iterations "
                                     "rate_interval rate_start mode")
                    samples = [line for line in lines if not line.startswith("#")]
                    self.assertEqual(len(samples), count, out)
                    self.assertEqual(len(lines), 2 + count + 1, out)
                    self.assertEqual(lines[-1], "# watch ended; process %d goes on" % program.pid)
                    for sample in samples:
                        self.assertEqual(len(sample.split(" ")), 9, sample)
                    # The samples keep their times: sample k comes no sooner
                    # than k intervals after the first (less two milliseconds for
                    # the stamps' rounding). Counted from the first, since one
                    # sample held up by the machine makes the next gap short.
                    times = sample_times(out)
                    for k, later in enumerate(times[1:], start=1):
                        self.assertGreaterEqual(later - times[0], k * interval - 0.002, times)
            self.assertIsNone(program.proc.poll())
        finally:
            program.stop()


# What the tool says on a terminal for its errors before it times its own
# spin_wait: 0.05 s of warm-up and 0.2 s, as the manual page gives them; the
# terminal ends the line with CR LF.
NOTICE = (b"quillobrantix-plan: measuring this machine's busy-wait rate, about 0.25 s; "
          b"--rate=RATE skips this\r\n")


def read_terminal_until(master, proc, wanted, limit=30):
    """What proc writes to the pseudo-terminal whose master is given, read
    until it holds wanted, proc has exited or limit seconds have passed."""
    shown = b""
    deadline = time.monotonic() + limit
    while wanted not in shown and time.monotonic() < deadline and proc.poll() is None:
        if select.select([master], [], [], 0.1)[0]:
            shown += os.read(master, 65536)
    return shown


class JustStarted(ReadsMemory):
    """Reports made at once, in the program's opening sleep."""

    def test_a_terminal_for_errors_is_told_of_the_measurement(self):
        # A report that needs the tool's own rate says so first, once; with
        # --rate, or into a pipe (test_the_input_comes_from_...), nothing.
        program = Program()
        try:
            said = {}
            for rate in ([], ["--rate=3e9"]):
                master, slave = pty.openpty()
                with tempfile.TemporaryFile() as out:
                    single = subprocess.Popen([TOOL, "--pid", str(program.pid), *rate],
                                              stdout=out, stderr=slave)
                    try:
                        said[bool(rate)] = read_terminal(master, single)
                        code = single.wait(timeout=30)
                    finally:
                        if single.poll() is None:
                            single.kill()
                            single.wait()
                        os.close(slave)
                        os.close(master)
                    out.seek(0)
                    self.assertEqual(code, 0, said)
                    if not rate:
                        report_text = out.read().decode()
        finally:
            program.stop()
        self.assertEqual(said[True], b"")
        # In the opening sleep the process has no rate of its own; a tool so
        # slow that the first busy wait had begun uses the process's own.
        if "this tool's own spin_wait timed now" in report_text:
            self.assertEqual(said[False], NOTICE)
        else:
            self.assertIn("measured on the process since its start", report_text)
            self.assertEqual(said[False], b"")

    def test_a_single_report_on_a_terminal_fits_its_width(self):
        # On a terminal the report is wrapped one column short of its width,
        # whatever that is; into a pipe each of its lines stays whole.
        program = Program()
        try:
            shown = {}
            for columns in (80, 120):
                master, slave = pty.openpty()
                fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
                with subprocess.Popen([TOOL, "--pid", str(program.pid), "--rate=3e9"],
                                      stdout=slave, stderr=subprocess.PIPE) as single:
                    out = read_terminal(master, single)
                    os.close(slave)
                    os.close(master)
                    self.assertEqual((single.wait(timeout=30), single.stderr.read()), (0, b""))
                shown[columns] = out.decode().replace("\r\n", "\n")
            code, piped, err = report(program.pid, "--rate=3e9")
        finally:
            program.stop()
        self.assertEqual(code, 0, err)
        widest_piped = max(len(line) for line in piped.split("\n"))
        self.assertGreater(widest_piped, 79, piped)
        for columns, out in shown.items():
            widest = max(len(line) for line in out.split("\n"))
            self.assertLessEqual(widest, columns - 1, out)
            self.assertIn("\nNow: ", out)
            self.assertIn("\nForecast at that rate", out)
        # The wider window takes lines the narrower one breaks.
        self.assertGreater(max(len(line) for line in shown[120].split("\n")), 79, shown[120])

    def test_an_80x24_watch_shows_every_fact_of_the_single_report(self):
        # From the opening sleep into the banner's busy waits (the most rows
        # of a run), each drawing within 23 rows of 79 columns, no line cut
        # ("..."), and each fact of a single report of the same program on
        # it: its names, paths, build and run, and a line for each of the
        # report's other lines. The program and its text are copied to a
        # short directory and started as a user would from there: a command
        # line or path wider than a row takes a row more, and the lowest
        # ranked line then goes.
        with tempfile.TemporaryDirectory() as place:
            shutil.copy(PROGRAM, os.path.join(place, "quillobrantix"))
            shutil.copy(EXAMPLE, os.path.join(place, "sample.txt"))
            program = Program(program=os.path.join(place, "quillobrantix"), text="sample.txt",
                              cwd=place, argv0="quillobrantix")
            try:
                code, piped, err = report(program.pid, "--rate=3e9")
                self.assertEqual(code, 0, err)
                code, err, shown = watch_on_pty(
                    program.pid, 0.1, "xterm", 80, 24,
                    until=lambda shown: b"Now: banner slice" in shown.split(b"\x1b[H")[-1])
            finally:
                program.stop()
        self.assertEqual((code, err), (0, ""))
        frames = frames_of(shown)
        self.assertGreaterEqual(len(frames), 2)
        # The program, its text, the executable and the text's path; the build
        # and the run.
        names = re.findall(r'"[^"]*"', piped) + re.findall(r"\n  (?:build|run) +([0-9a-f]+)", piped)
        self.assertEqual(len(names), 6, piped)
        facts = ["Now", "  this step", "  the run", "Iterations:", "Rate:",
                 "CPU share:", "Forecast at that rate", "  the banner ends",
                 "  the reduction begins", "  the line appears", "  the copy loop begins",
                 "  state ", "started ", "CPU time ", "output ", "read from its memory"]
        for fact in facts:
            self.assertIn(fact, piped)
        for lines, after in frames:
            text = b"\n".join(lines).decode()
            flat = " ".join(line.strip() for line in text.split("\n"))
            self.assertLessEqual(len(lines), 23, text)
            self.assertEqual(after, b"")
            for line in lines:
                self.assertLess(len(line), 80, text)
                self.assertFalse(line.endswith(b"..."), text)
            for fact in facts + names:
                self.assertIn(fact.strip(), flat, text)
            # The rate's source: --rate until the process has a rate of its own.
            self.assertTrue("given with --rate" in flat or
                            "measured on the process since its start" in flat, text)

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
        self.assertIn("the one this tool plays", out)
        # No busy wait has run yet, so the rate is not the process's own:
        # the tool times its own spin_wait (some 0.25 s) and then takes the
        # sample it reports, of the moment it prints: the process is at least
        # as old as the tool's whole run, less the printing. The first busy
        # wait begins 1.46 s after the start (900100 + 555555 us of sleeps),
        # so a tool slower than that (a sanitized build on a loaded machine)
        # finds it begun in that fresh sample, and then reports at the
        # process's own rate.
        started = seconds_of(re.search(r"\n  started     (\S+ \S+) ago", out).group(1))
        self.assertGreaterEqual(started, took - 0.1, out)
        if counter_of(out) == 0:
            self.assertIn("this tool's own spin_wait timed now", out)
            self.assertRegex(out, r"\nNow: the (opening sleep|banner's first sleep, before slice 1 "
                             r"of 18): about .* slept\n")
        else:
            self.assertGreater(started, 1.4, out)
            self.assertIn("measured on the process since its start", out)
            self.assertRegex(out, r"\nNow: banner slice 1 of 18 ")

    def test_it_works_in_a_small_address_space(self):
        # The shared libraries take some 4 MB of address space; the help, a
        # plan and one report need little beyond them, as the watch's records
        # (megabytes for a command line at its longest) are allocated only as
        # the process watched needs them. A sanitized build reserves terabytes
        # of shadow memory, so it cannot start under any such limit.
        with open(TOOL, "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("a sanitized build cannot start in a small address space")

        def small_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (8 << 20, 8 << 20))

        program = Program()
        try:
            for args in (["-h"], ["--rate=1e9", EXAMPLE], ["--rate=1e9", "--pid", str(program.pid)]):
                with self.subTest(args=args):
                    got = subprocess.run([TOOL, *args], capture_output=True, timeout=60,
                                         preexec_fn=small_address_space)
                    self.assertEqual((got.returncode, got.stderr), (0, b""))
                    self.assertGreater(len(got.stdout), 500)
        finally:
            program.stop()

    def test_its_own_standard_input_and_proc_self_are_its_own(self):
        # A program whose FILE is /dev/stdin or /proc/self/fd/0 reads its own
        # standard input, here a text of 40 'z's; the tool, whose own is
        # /dev/null (an empty text), must play the run from the program's.
        # The picture's copy cycle then sleeps 32 x ((122 - 64) x 100000 +
        # 100) = 185603200 us, where an empty text sleeps none.
        with tempfile.TemporaryDirectory() as scratch:
            text = os.path.join(scratch, "z.txt")
            with open(text, "wb") as f:
                f.write(b"z" * 40)
            for name in ("/dev/stdin", "/proc/self/fd/0", "/dev/fd/0"):
                with self.subTest(name=name), open(text, "rb") as stdin:
                    program = subprocess.Popen([PROGRAM, name], stdin=stdin,
                                               stdout=subprocess.DEVNULL)
                    try:
                        picture = os.path.join(scratch, "run.svg")
                        got = subprocess.run([TOOL, "--rate=1e9", "--pid", str(program.pid),
                                              "--svg=" + picture], stdin=subprocess.DEVNULL,
                                             capture_output=True, timeout=60)
                    finally:
                        program.kill()
                        program.wait()
                    self.assertEqual((got.returncode, got.stderr), (0, b""))
                    self.assertIn('\n  input file  "%s"\n' % name, got.stdout.decode())
                    with open(picture) as f:
                        cycle = re.search(r"a cycle of 32 characters lasts [^<]*", f.read())
                    self.assertIsNotNone(cycle)
                    self.assertIn("sleeps 185603200 us", cycle.group(0))

    def test_writes_that_are_not_its_own_are_said_so(self):
        # Its standard output closed: every write fails uncounted. Exec'd by
        # a shell that first waited for two commands: their I/O is in its
        # counts. Both are said, in the text and in the JSON.
        cases = [
            ("closed", [PROGRAM, EXAMPLE], lambda: os.close(1),
             "; its standard output is closed or read-only", "unwritable"),
            ("children", ["sh", "-c", 'ls / >/dev/null; ls / >/dev/null; exec "$0" "$1"',
                          PROGRAM, EXAMPLE], None,
             ", which may include those of children it reaped", "includes_children"),
        ]
        for label, argv, before, said, field in cases:
            with self.subTest(case=label):
                program = subprocess.Popen(argv, stdout=subprocess.DEVNULL, preexec_fn=before)
                try:
                    deadline = time.monotonic() + 30
                    while os.path.realpath("/proc/%d/exe" % program.pid) != os.path.realpath(PROGRAM):
                        self.assertLess(time.monotonic(), deadline, "it never exec'd the program")
                        time.sleep(0.01)
                    code, out, err = report(program.pid, "--rate=1e9")
                    as_json = tool("--pid", program.pid, "--rate=1e9", "--json")
                finally:
                    program.kill()
                    program.wait()
                self.assertEqual(code, 0, err)
                self.assertIn(said, squeezed(out))
                doc = plan_json.load(as_json.stdout)
                self.assertIs(doc["output"][field], True)
                other = "includes_children" if field == "unwritable" else "unwritable"
                self.assertIs(doc["output"][other], False)

    def watch_ended_in_its_first_measurement(self, end):
        """A watch of a program in its opening sleep, whose first sample needs
        the tool's own rate (timed for some 0.25 s); once the tool has said on
        its terminal for errors that it measures, end(watch, program) ends
        it. Returns: the watch's status, output and what its standard error
        showed after the notice, the program's PID and the seconds from end
        to the watch's exit."""
        program = Program()
        master, slave = pty.openpty()
        try:
            watch = subprocess.Popen([TOOL, "--pid", str(program.pid), "--watch"],
                                     stdout=subprocess.PIPE, stderr=slave)
            try:
                shown = read_terminal_until(master, watch, NOTICE)
                self.assertEqual(shown, NOTICE)
                sent = time.monotonic()
                end(watch, program)
                out, _ = watch.communicate(timeout=30)
                ended = time.monotonic() - sent
                err = read_terminal(master, watch)
            finally:
                if watch.poll() is None:
                    watch.kill()
                    watch.wait()
        finally:
            os.close(slave)
            os.close(master)
            program.stop()
        return watch.returncode, out.decode(), err, program.pid, ended

    def test_ctrl_c_during_the_first_measurement_ends_the_watch(self):
        # Ctrl-C in the measurement ends the watch as at any other time.
        code, out, err, pid, ended = self.watch_ended_in_its_first_measurement(
            lambda watch, program: watch.send_signal(signal.SIGINT))
        self.assertEqual(code, 0, err)
        self.assertEqual(err, b"")
        lines = out.splitlines()
        self.assertTrue(lines[0].startswith("# quillobrantix-plan --watch: process %d" % pid))
        self.assertEqual(lines[-1], "# watch ended; process %d goes on" % pid)
        self.assertEqual(len(lines), 3, out)
        # At the measurement's next reading of the clock (every 10 to 20 ms),
        # not at its end, some 0.25 s after the notice.
        self.assertLess(ended, 0.2)

    def test_a_process_that_ends_during_the_first_measurement_ends_the_watch(self):
        # The process killed meanwhile ends the watch with its usual line.
        code, out, err, pid, _ = self.watch_ended_in_its_first_measurement(
            lambda watch, program: program.stop())
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out.splitlines()[-1], "# process %d has ended" % pid)

    def test_an_empty_path_and_a_path_relative_to_the_root_are_shown_as_they_are_opened(self):
        # The program opens "" (which fails) and "/" + the relative path.
        relative = os.path.relpath(os.path.realpath(EXAMPLE), "/")
        for text, cwd, shown in (("", None, '""'),
                                 (relative, "/", '"/%s"' % relative)):
            with self.subTest(text=text):
                program = Program(text=text, cwd=cwd)
                try:
                    code, out, err = report(program.pid, "--rate=1e9")
                finally:
                    program.stop()
                self.assertEqual(code, 0, err)
                self.assertIn("\n  input file  %s\n" % shown, out)


class RunningProgram(ReadsMemory):
    """One program in its banner's real time, shared by the tests below, and a
    watch of it started with it. Each test takes the program where the one
    before left it: after 4 bytes of its banner, stopped after 8, the watch
    ended after 12, read as another user after 16, after 32, then wherever
    it is in the banner; the last ends it. So none waits for it from its
    start again. They run in the order they are written (InDefinitionOrder);
    one run alone waits for its place from the start."""

    @classmethod
    def setUpClass(cls):
        why = why_memory_is_closed()
        if why is not None:
            raise unittest.SkipTest(why)
        cls.program = Program()
        cls.watch = subprocess.Popen([TOOL, "--pid", str(cls.program.pid), "--watch=0.25"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        cls.watched = None

    @classmethod
    def tearDownClass(cls):
        if cls.watched is None:
            cls.watch.kill()
            cls.watch.communicate()
        cls.program.stop()

    def watch_output(self):
        """The watch's status and output, from the program's start until 12
        bytes of its banner have arrived and Ctrl-C ends it."""
        cls = type(self)
        if cls.watched is None:
            self.program.read_until(12)
            cls.watch.send_signal(signal.SIGINT)
            out, err = cls.watch.communicate(timeout=30)
            cls.watched = (cls.watch.returncode, out, err)
        return cls.watched

    def assert_placed(self, out, doc, low, high):
        """The report out and the --json report doc taken after it, each
        with a counter in [low, high]; the JSON's place the table's."""
        counter = counter_of(out)
        self.assertIsNotNone(counter, out)
        self.assertGreaterEqual(counter, low, out)
        self.assertLessEqual(counter, high, out)
        self.assertTrue(doc["counter"]["exact"], doc)
        counter = int(doc["counter"]["iterations"])
        self.assertGreaterEqual(counter, low, doc)
        self.assertLessEqual(counter, high, doc)
        self.assertEqual(place_of(doc), expected_place(counter, doc["state"]), doc)

    def assert_placed_after(self, slices):
        self.program.read_until(4 * slices)
        code, out, err = report(self.program.pid)
        self.assertEqual(code, 0, err)
        self.assertIn("\n  output      %d bytes in %d write %s\n"
                      % (4 * slices, slices, "call" if slices == 1 else "calls"), out)
        json_code, json_out, json_err = report(self.program.pid, "--json")
        self.assertEqual(json_code, 0, json_err)
        # Slice k is out: its waits are done, the next slice's are not.
        self.assert_placed(out, plan_json.load(json_out), before_slice(slices + 1),
                           before_slice(slices + 2))
        # Being watched changed nothing: what has arrived is the banner.
        self.assertEqual(self.program.got, banner_bytes()[:4 * slices])

    def test_placed_exactly_after_4_bytes(self):
        self.assert_placed_after(1)

    def test_a_stopped_process_is_reported_as_stopped(self):
        program = self.program
        program.read_until(8)
        time.sleep(0.8)  # into slice 3's wait of 1948280173 iterations
        os.kill(program.pid, signal.SIGSTOP)
        try:
            time.sleep(0.1)
            first = report(program.pid)[1]
            time.sleep(0.3)
            code, second, err = report(program.pid)
            json_code, json_out, json_err = report(program.pid, "--json")
        finally:
            os.kill(program.pid, signal.SIGCONT)
        self.assertEqual(code, 0, err)
        self.assertEqual(json_code, 0, json_err)
        self.assertIn("STOPPED (T)", second)
        self.assertIn("after it is continued", second)
        self.assertEqual(counter_of(first), counter_of(second))
        doc = plan_json.load(json_out)
        self.assert_placed(second, doc, before_slice(3), before_slice(4))
        # Stopped, it is where it was: the report says its place in the
        # words the JSON document gives it.
        self.assertEqual(int(doc["counter"]["iterations"]), counter_of(second))
        self.assertEqual(now_of(second), doc["position"]["description"])

    def test_watch_writes_a_line_a_sample_until_ctrl_c(self):
        code, out, err = self.watch_output()
        self.assertEqual(code, 0, err)
        lines = out.decode().splitlines()
        self.assertEqual(lines[1], "# time elapsed_s state stage position iterations "
                         "rate_interval rate_start mode")
        self.assertEqual(lines[-1], "# watch ended; process %d goes on" % self.program.pid)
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

    def test_watch_rate_over_an_interval_is_the_rate_since_the_start(self):
        # In the banner the busy waits run at one rate: over any interval it
        # ran in, a running sample's rate is within a factor of 2 of its rate
        # since the start (the stop of the test before changes neither: it
        # adds no CPU time and no iteration).
        code, out, err = self.watch_output()
        self.assertEqual(code, 0, err)
        samples = [line.split(" ") for line in out.decode().splitlines() if not line.startswith("#")]
        running = [s for s in samples if s[2] == "R" and s[6] != "-" and s[7] != "-"]
        # How many running samples there must be follows from the schedule
        # and this machine's rate, not from a fixed count: a wait of slices 1
        # to 3 that lasts two intervals at the fastest rate seen holds one
        # sample at least, even with one sample skipped on a loaded machine
        # (at 4.4 x 10^9 iterations a second none does; at half that, all
        # three). One running sample there always is: slice 3's wait of
        # 1948280173 iterations outlasts an interval up to 7.8 x 10^9.
        rates = [float(s[7]) for s in samples if s[7] != "-"]
        self.assertTrue(rates, out)
        waits = [n for _, ns in SLICES[:3] for n in ns]
        long_waits = sum(1 for n in waits if n / max(rates) >= 2 * 0.25)
        self.assertGreaterEqual(len(running), max(1, long_waits), out)
        for s in running:
            self.assertLess(float(s[6]), 2 * float(s[7]), s)
            self.assertGreater(float(s[6]), float(s[7]) / 2, s)

    def test_without_the_right_to_read_memory_it_estimates(self):
        # As another user this tool may not read the root-owned program's
        # memory, executable or output counts; its CPU time and state it may.
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to run the tool as another user")
        program = self.program
        with tempfile.TemporaryDirectory() as scratch:
            os.chmod(scratch, 0o755)
            global TOOL
            own_tool, copied = TOOL, shutil.copy(TOOL, scratch)
            try:
                program.read_until(16)
                # The estimate is taken at the process's own rate, read
                # exactly a moment before: what is tested here is the
                # placement from CPU time, state and times, not how close this
                # tool's own spin_wait comes to the process's on a loaded
                # machine (its measurement has tests of its own).
                before = report(program.pid)[1]
                rate = re.search(r"\nRate: ([0-9.]+ x 10\^\d+) iterations per CPU second, "
                                 r"measured on the process", before)
                self.assertIsNotNone(rate, before)
                mantissa, exponent = rate.group(1).split(" x 10^")
                TOOL = copied
                estimated_at = time.monotonic()
                code, out, err = report(program.pid, "--rate=%se%s" % (mantissa, exponent),
                                        user=65534)
                json_code, json_out, json_err = report(
                    program.pid, "--rate=%se%s" % (mantissa, exponent), "--json", user=65534)
                # The exact reading, a moment later.
                TOOL = own_tool
                exact = report(program.pid)[1]
                between = time.monotonic() - estimated_at
            finally:
                TOOL = own_tool
        self.assertEqual(code, 0, err)
        self.assertIn("Now, ESTIMATED: ", out)
        self.assertIn("Its counter cannot be read: its executable cannot be read (Permission denied).",
                      out)
        self.assertIn("output      cannot be read (Permission denied)", out)
        self.assertIsNone(counter_of(out))
        # The slices the estimate names (or the range it names) hold the one
        # the exact reading names a moment later, or one the program reached
        # since: the next, and one more for each banner sleep that fits in
        # the time between the two readings (a loaded machine may take more
        # than one such sleep to start the three tools).
        named = [int(k) for k in re.findall(r"slice (\d+) of 18", now_of(out))]
        self.assertTrue(named, out)
        found = re.search(r"slice (\d+) of 18", now_of(exact))
        self.assertIsNotNone(found, exact)
        slept = int(between / (run_facts.schedule_constant("slice_pause_us") / 1e6))
        self.assertGreaterEqual(int(found.group(1)), min(named), out + exact)
        self.assertLessEqual(int(found.group(1)), max(named) + 1 + slept,
                             "%s%s(%.2f s between the readings)" % (out, exact, between))
        # The same estimate as JSON, taken between the two; a sleep's slice
        # is the one it comes before. Its likeliest place may be ahead of
        # the exact one (the rate since the start is more than the recent
        # one when the machine's load grew), so what is held to the exact
        # reading is the earliest place its figures allow.
        self.assertEqual(json_code, 0, json_err)
        doc = plan_json.load(json_out)
        self.assertEqual((doc["counter"]["exact"], doc["counter"]["unread_why"],
                          doc["output"]["bytes"], doc["rate"]["source"], doc["placed"],
                          doc["position"]["stage"]),
                         (False, "its executable cannot be read (Permission denied)", None,
                          "given", True, "banner"), json_out)
        self.assertGreaterEqual(doc["position"]["slice"], min(named), json_out)
        span = doc["position"]["span"]
        earliest = (int(re.fullmatch(r"(?:slice|sleep)-(\d+)", span["first"]).group(1))
                    if span is not None else doc["position"]["slice"])
        self.assertLessEqual(earliest, int(found.group(1)) + 1, json_out + exact)

    def test_placed_exactly_after_32_bytes(self):
        self.assert_placed_after(8)

    def test_watch_redraws_in_place_on_a_terminal(self):
        program = self.program
        # Four redraws take 0.6 s. TERM: only a terminal known to take the
        # escapes gets them.
        code, err, shown = watch_on_pty(program.pid, 0.2, "xterm",
                                        until=lambda shown: shown.count(b"\x1b[H") > 3)
        self.assertEqual(code, 0, err)
        self.assertGreater(shown.count(b"\x1b[H"), 3)
        self.assertIn(b"Watching process %d every 0.2 s" % program.pid, shown)
        self.assertIn(b"\x1b[K", shown)
        self.assertIn(b"Watch ended; process %d goes on." % program.pid, shown)

    def test_watch_ends_with_the_process(self):
        # Last, as it ends the program: killed and not yet reaped, a zombie
        # has ended too. --rate: no time of the tool's own spin_wait first,
        # which a program in its opening sleep (this test run alone) needs.
        program = self.program

        def end_the_program(watch):
            time.sleep(0.5)
            os.kill(program.pid, signal.SIGKILL)

        code, _, out, err = pipe_watch(
            [TOOL, "--pid", str(program.pid), "--watch=0.2", "--rate=3e9"], end_the_program)
        self.assertEqual(code, 0, err)
        self.assertTrue(out.decode().endswith("# process %d has ended\n" % program.pid), out)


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


def local_seconds(text):
    """A date as the report writes it ("2027-01-05 03:54:12 UTC"), in local
    time as this process reads it too, in seconds since 1970."""
    return time.mktime(time.strptime(text.rsplit(" ", 1)[0], "%Y-%m-%d %H:%M:%S"))


class StoppedInTheLongSleep(ReadsMemory):
    def test_its_sleep_runs_on_while_it_is_stopped(self):
        # The long sleep of 90010000 us begins as the banner's last slice is
        # written. Stopped a second into it, its time runs on in the kernel:
        # the reduction begins 90.01 s after the banner ends, or as soon as
        # it is continued if that is later. Of the machine's speed only the
        # banner's length depends on it (some 15 s here); the sleep leaves
        # 87 s for the reports.
        program = Program()
        try:
            program.read_until(72)
            banner_end = time.time()
            time.sleep(1)
            os.kill(program.pid, signal.SIGSTOP)
            time.sleep(1)
            asked = time.time()
            code, out, err = report(program.pid)
            answered = time.time()
            json_code, json_out, json_err = report(program.pid, "--json")
        finally:
            program.stop()
        self.assertEqual((code, json_code), (0, 0), err + json_err)
        self.assertIn("\n  state       STOPPED (T)", out)
        # Slept by the clock since the banner's end (this reader may learn of
        # the last slice up to a second after it is written, on a loaded
        # machine).
        slept = re.search(r"^the long sleep after the banner: about (\S+ \S+) of 1.5 min slept$",
                          now_of(out))
        self.assertIsNotNone(slept, out)
        self.assertGreater(seconds_of(slept.group(1)), asked - banner_end - 0.2, out)
        self.assertLess(seconds_of(slept.group(1)), answered - banner_end + 1, out)
        # The first pass cannot have begun 100.91 s after the start (the
        # run's sleeps before it): no other place is offered.
        started = re.search(r"\n  started     (\S+ \S+) ago", out).group(1)
        self.assertLess(seconds_of(started), 100.9, out)
        self.assertNotIn("; or", now_of(out))
        self.assertIn("\nForecast at that rate and share, its sleep running on while it is "
                      "stopped:\n  the banner ends        done\n", out)
        by = re.search(r"\n  the reduction begins   by (.+) \(in \S+ \S+\), or as soon as it "
                       r"is continued if that is later\n", out)
        self.assertIsNotNone(by, out)
        # Written to the second, the date is the sleep's end by the clock.
        self.assertGreater(local_seconds(by.group(1)), banner_end + 90.01 - 2, out)
        self.assertLess(local_seconds(by.group(1)), banner_end + 90.01 + 0.5, out)
        # The line needs the reduction's busy waits: after the continue.
        self.assertRegex(out, r"\n  the line appears       by .+, or .+ after it is continued if "
                         r"that is later\n")
        doc = plan_json.load(json_out)
        self.assertTrue(doc["forecast"]["from_continue"])
        begins = {m["name"]: m for m in doc["forecast"]["milestones"]}["reduction-begins"]
        self.assertEqual((begins["status"], begins["in_s"]), ("pending", 0))
        self.assertGreater(begins["at_unix_s"], banner_end + 90.01 - 1, json_out)
        self.assertLess(begins["at_unix_s"], banner_end + 90.01 + 0.5, json_out)


def sample_times(out):
    """The calendar times of the samples of --watch's lines, in seconds."""
    times = []
    for line in out.decode().splitlines():
        if not line.startswith("#"):
            stamp = datetime.datetime.strptime(line.split(" ")[0], "%Y-%m-%dT%H:%M:%S.%fZ")
            times.append(stamp.replace(tzinfo=datetime.timezone.utc).timestamp())
    return times


def frames_of(shown):
    """The frames drawn in place: each from the cursor's home to the erase of
    what is below, as its lines without their erase-to-end (a terminal's
    output turns each newline into CR LF)."""
    frames = []
    for piece in shown.split(b"\x1b[H")[1:]:
        if b"\x1b[J" not in piece:
            continue
        body = piece[:piece.index(b"\x1b[J")]
        if body.startswith(b"\x1b[2J"):
            body = body[len(b"\x1b[2J"):]
        lines = body.split(b"\r\n")
        frames.append(([line[:-3] if line.endswith(b"\x1b[K") else line for line in lines[:-1]],
                       lines[-1]))
    return frames


class Screen(unittest.TestCase):
    """--watch on a terminal and on failing outputs, all of one program whose
    argv[0] is 9000 bytes long. What is checked does not depend on where the
    program stands, so it need not be read exactly, nor waited for."""

    ARGV0 = "quillobrantix-" + "x" * 8986

    @classmethod
    def setUpClass(cls):
        cls.program = Program(argv0=cls.ARGV0)

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()

    def watch_on_terminal(self, term, columns, rows, until, then=None, first=None):
        """watch_on_pty at 0.1 s, which must end as Ctrl-C ends it. Returns:
        all it wrote."""
        code, err, shown = watch_on_pty(self.program.pid, 0.1, term, columns, rows, first=first,
                                        until=until, then=then)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(shown.endswith(b"Watch ended; process %d goes on.\r\n" % self.program.pid),
                        shown[-200:])
        return shown

    def assert_fits(self, frame, columns, rows):
        lines, after = frame
        # rows - 1 lines and the cursor on the last: nothing scrolls.
        self.assertLessEqual(len(lines), rows - 1, lines)
        self.assertEqual(after, b"")
        for line in lines:
            self.assertLess(len(line), columns, line)
            self.assertNotIn(b"\x1b", line)
        # The most useful lines are on screen: the title with the process ID,
        # Now, and the forecast.
        self.assertTrue(lines[0].startswith(b"Watching process %d every 0.1 s" % self.program.pid),
                        lines)
        self.assertTrue(any(line.startswith(b"Now") for line in lines), lines)
        self.assertTrue(any(l.startswith(b"Forecast at that rate") for l in lines), lines)
        self.assertTrue(any(line.startswith(b"  the banner ends ") for line in lines), lines)

    def test_frames_fit_80x24_and_after_a_resize_100x12(self):
        def resize(watch, master, shown):
            if len(frames_of(shown)) < 3:
                return False
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 12, 100, 0, 0))
            # The tool is not in the terminal's foreground process group, so
            # the kernel's own SIGWINCH does not reach it.
            watch.send_signal(signal.SIGWINCH)
            self.resized_at = len(frames_of(shown))
            return True

        self.resized_at = None
        shown = self.watch_on_terminal(
            "xterm", 80, 24, lambda shown: self.resized_at is not None and
            len(frames_of(shown)) >= self.resized_at + 3, then=resize)
        self.assertTrue(shown.startswith(b"\x1b[H\x1b[2J"))
        frames = frames_of(shown)
        for frame in frames[:self.resized_at]:
            self.assert_fits(frame, 80, 24)
            # The room is used: more than 12 rows would hold.
            self.assertGreater(len(frame[0]), 11)
        # One frame may have been on its way when the size changed.
        for frame in frames[self.resized_at + 1:]:
            self.assert_fits(frame, 100, 12)
        # The 9000 bytes of argv[0] wrap, then are cut short, visibly: on
        # rows that continue the process line (indented), the last in "...".
        rows = frames[0][0]
        first = [k for k, line in enumerate(rows) if line.startswith(b"Process ")]
        self.assertEqual(len(first), 1, rows)
        held = rows[first[0] + 1:first[0] + 4]
        self.assertTrue(all(line.startswith(b"  ") and b"xxxxxxxx" in line for line in held), rows)
        self.assertTrue(held[-1].endswith(b"..."), rows)

    def test_each_drawing_clears_the_screen_below_it(self):
        # From the cursor's home, each drawing's lines, then clear-to-end-of-
        # screen and nothing more: what a longer drawing left below is gone.
        shown = self.watch_on_terminal("xterm", 80, 24,
                                       lambda shown: shown.count(b"\x1b[H") >= 5)
        # The screen is cleared once first (home, clear all), then drawn.
        drawings = [d for d in shown.split(b"\x1b[H")[1:] if d != b"\x1b[2J"]
        self.assertGreaterEqual(len(drawings), 4)
        # The last one is followed by the watch's last line.
        for drawing in drawings[:-1]:
            self.assertTrue(drawing.endswith(b"\x1b[K\r\n\x1b[J"), drawing[-80:])
            self.assertEqual(drawing.count(b"\x1b[J"), 1, drawing[-80:])

    def test_a_dumb_or_unknown_terminal_gets_plain_reports(self):
        for term in ("dumb", None, "no-such-terminal"):
            with self.subTest(term=term):
                shown = self.watch_on_terminal(
                    term, 80, 24, lambda shown: shown.count(b"Watching process") >= 3)
                self.assertNotIn(b"\x1b", shown)
                lines = shown.split(b"\r\n")
                for line in lines:
                    self.assertLess(len(line), 80, line)
                # Whole reports one after another, each with its title.
                self.assertGreaterEqual(shown.count(b"\nForecast at that rate"), 3)
                self.assertGreaterEqual(
                    len([line for line in lines if line.startswith(b"  executable  ")]), 3)

    def test_a_stopped_watch_skips_the_samples_it_missed(self):
        interval = 0.2

        def stop_and_continue(watch):
            time.sleep(0.5)
            watch.send_signal(signal.SIGSTOP)
            time.sleep(1.5)  # seven samples' time
            continued = time.time()
            watch.send_signal(signal.SIGCONT)
            time.sleep(1.1)
            watch.send_signal(signal.SIGINT)
            return continued

        code, continued, out, err = pipe_watch(
            [TOOL, "--pid", str(self.program.pid), "--watch=%s" % interval, "--rate=3e9"],
            stop_and_continue)
        self.assertEqual(code, 0, err)
        after = [t for t in sample_times(out) if t > continued - 0.05]
        self.assertGreaterEqual(len(after), 3, out)
        # The missed sample is taken as the watch is continued (its time is
        # taken before the sample is read), the others skipped, none in a
        # burst: the k-th after it is due k intervals later still. A sample
        # held up by the machine comes late but leaves the next one due where
        # it was, so only these lower bounds hold under load; a burst of the
        # missed ones would break the second of them within a millisecond of
        # the first.
        for k, sampled in enumerate(after):
            self.assertGreater(sampled, continued + interval * k - 0.05, (continued, after))

    def test_sigcont_to_a_watch_never_stopped_moves_no_sample(self):
        # SIGCONT reaches a process whether or not it was stopped; a storm of
        # them, every 50 ms for 3 s, must leave the samples every 0.2 s as
        # they were: some 15, where a watch that moved its next sample on each
        # SIGCONT would show 1 (each one puts it off by a whole interval).
        interval = 0.2

        def storm(watch):
            time.sleep(0.3)
            began = time.monotonic()
            while time.monotonic() - began < 3:
                watch.send_signal(signal.SIGCONT)
                time.sleep(0.05)
            watch.send_signal(signal.SIGINT)
            return began

        code, _, out, err = pipe_watch(
            [TOOL, "--pid", str(self.program.pid), "--watch=%s" % interval, "--rate=3e9"], storm)
        self.assertEqual(code, 0, err)
        # Half the samples due, so that a machine twice as slow still passes.
        self.assertGreaterEqual(len(sample_times(out)), 3 / interval / 2, out)

    def test_signals_while_a_write_waits_do_not_fail_it(self):
        # A terminal nobody reads fills, and the watch's write waits in the
        # kernel. A write that is cut short by a handler after part of it went
        # out returns that part, and stdio's write of the rest then waits with
        # nothing written, where a signal without SA_RESTART fails it with EINTR
        # ("write error: Interrupted system call", status 1): so each signal is
        # sent twice, each time while the write waits.
        def written(watch):
            with open("/proc/%d/io" % watch.pid) as io:
                return int(io.read().split("wchar: ")[1].split("\n")[0])

        def waits_in_write(watch):
            # A watch drawing every 0.1 s that wrote nothing for 0.4 s waits
            # in its write.
            deadline = time.monotonic() + 20
            before = written(watch)
            while time.monotonic() < deadline:
                time.sleep(0.4)
                now = written(watch)
                if now == before:
                    return True
                before = now
            return False

        def signal_while_it_waits(watch):
            for number in (signal.SIGWINCH, signal.SIGCONT, signal.SIGINT):
                for _ in range(2):
                    self.assertTrue(waits_in_write(watch), "the watch's write never waited")
                    watch.send_signal(number)
                    time.sleep(0.05)

        self.watch_on_terminal("xterm", 80, 24, lambda shown: False, first=signal_while_it_waits)

    def test_a_failed_write_is_named_with_its_reason(self):
        with tempfile.TemporaryDirectory() as scratch:
            # As `ulimit -f 0`, SIGXFSZ at its default.
            limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
            for target, said, preexec in (("/dev/full", "No space left on device", None),
                                          (os.path.join(scratch, "out"), "File too large",
                                           limit)):
                with self.subTest(target=target):
                    with open(target, "wb") as out:
                        got = subprocess.run([TOOL, "--pid", str(self.program.pid), "--watch=0.1",
                                              "--rate=3e9"], stdout=out, stderr=subprocess.PIPE,
                                             timeout=30, preexec_fn=preexec)
                    self.assertEqual(got.returncode, 1)
                    self.assertEqual(got.stderr.decode(),
                                     "quillobrantix-plan: write error: %s\n" % said)

    def test_the_whole_command_line_is_read(self):
        code, out, err = report(self.program.pid, "--rate=3e9")
        self.assertEqual(code, 0, err)
        first = out.splitlines()[0]
        self.assertTrue(first == 'Process %d: "%s" "%s"' % (self.program.pid, self.ARGV0, EXAMPLE),
                        first[:60] + " ... " + first[-60:])
        self.assertIn('\n  input file  "%s"\n' % EXAMPLE, out)


class Installed(ReadsMemory):
    def test_an_installed_stripped_program_is_watched_exactly(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix, "--strip"], check=True,
                           stdout=subprocess.DEVNULL)
            installed = os.path.join(prefix, "bin", "quillobrantix")
            sections = subprocess.run(["readelf", "-S", "-W", installed], capture_output=True,
                                      text=True, check=True).stdout
            self.assertNotIn(".symtab", sections)
            self.assertIn(run_facts.counter_section(), sections)
            program = Program(program=installed)
            try:
                program.read_until(8)
                command = [os.path.join(prefix, "bin", "quillobrantix-plan"), "--pid",
                           str(program.pid)]
                got = subprocess.run(command, capture_output=True, text=True, timeout=60)
                as_json = subprocess.run(command + ["--json"], capture_output=True, timeout=60)
            finally:
                program.stop()
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertIn("the one this tool plays", got.stdout)
        counter = counter_of(got.stdout)
        self.assertIsNotNone(counter, got.stdout)
        self.assertGreaterEqual(counter, before_slice(3))
        self.assertLessEqual(counter, before_slice(4))
        self.assertEqual(as_json.returncode, 0, as_json.stderr)
        doc = plan_json.load(as_json.stdout)
        self.assertTrue(doc["counter"]["exact"], doc)
        counter = int(doc["counter"]["iterations"])
        self.assertGreaterEqual(counter, before_slice(3))
        self.assertLessEqual(counter, before_slice(4))
        self.assertEqual(place_of(doc), expected_place(counter, doc["state"]), doc)


class InDefinitionOrder(unittest.TestLoader):
    """Runs each class's tests in the order they are written: those of
    RunningProgram visit one program further and further on."""

    def getTestCaseNames(self, case):
        return sorted(super().getTestCaseNames(case),
                      key=lambda name: getattr(case, name).__code__.co_firstlineno)


if __name__ == "__main__":
    TOOL, PROGRAM, EXAMPLE, CMAKE, BUILD = sys.argv[1:6]
    unittest.main(argv=[sys.argv[0], *sys.argv[6:]], verbosity=2, testLoader=InDefinitionOrder())
