#!/usr/bin/env python3
"""The plan tool as a user runs it: options, exit status, what it prints.

Usage: test_plan_cli.py PLAN_TOOL EXAMPLE_TEXT VERSION
"""

import os
import pty
import re
import resource
import select
import signal
import string
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from plan_help import help_options  # noqa: E402 (found through the path above)
from report_words import squeezed  # noqa: E402
from terminal_reads import read_terminal  # noqa: E402

TOOL = EXAMPLE = VERSION = None


def plan(*args):
    return subprocess.run([TOOL, *args], capture_output=True, timeout=30)


TRY = b"Try 'quillobrantix-plan --help' for more information.\n"


def misuse_cases():
    """The cases of misuse_cases.txt: (line number, arguments, message), as
    bytes, whatever the locale. An argument between double quotes may hold
    spaces."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "misuse_cases.txt")
    cases = []
    with open(path, "rb") as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip(b"\n")
            if line.startswith(b"#") or b" => " not in line:
                continue
            args, message = line.split(b" => ", 1)
            cases.append((number, [quoted or bare for quoted, bare in
                                   re.findall(rb'"([^"]*)"|(\S+)', args)], message))
    return cases


class Options(unittest.TestCase):
    def test_every_misuse_is_named_with_a_pointer_to_help_and_status_2(self):
        cases = misuse_cases()
        self.assertTrue(cases, "no case read from misuse_cases.txt")
        for number, args, said in cases:
            with self.subTest(line=number, args=args):
                got = plan(*args)
                self.assertEqual(got.returncode, 2)
                self.assertEqual(got.stdout, b"")
                self.assertEqual(got.stderr, b"quillobrantix-plan: " + said + b"\n" + TRY)

    def test_help_lists_each_option_once_within_80_columns(self):
        # The options are the tool's own: the parser takes those the help
        # lists, and no other (the test below).
        for args in (["--help"], ["-h"]):
            with self.subTest(args=args):
                got = plan(*args)
                self.assertEqual((got.returncode, got.stderr), (0, b""))
                text = got.stdout.decode()
                self.assertTrue(text.startswith("Usage: quillobrantix-plan "), text)
                for line in text.splitlines():
                    self.assertLess(len(line), 80, line)
                # An option's entry is a line that begins with it: "  -r, --rate=RATE",
                # and each is read whole.
                entries = [line for line in text.splitlines() if line.lstrip().startswith("-")
                           and line.startswith("  ")]
                options = help_options(text)
                self.assertTrue(options)
                self.assertEqual(len(options), len(entries), entries)
                longs = [o.long for o in options]
                shorts = [o.short for o in options if o.short]
                self.assertEqual(len(set(longs)), len(longs), longs)
                self.assertEqual(len(set(shorts)), len(shorts), shorts)
                self.assertIn("of at least 1", text)

    def test_the_parser_takes_the_options_the_help_lists_and_no_other(self):
        # Each probe ends in a misuse, so that nothing runs: getopt_long
        # reads the options in turn, and "--bogus" after one that takes no
        # value is refused as unknown, where one that takes a value takes it.
        options = help_options(plan("--help").stdout.decode())
        self.assertTrue(options)
        said = lambda *args: plan(*args).stderr.decode().split("\n")[0]
        unknown = "quillobrantix-plan: unrecognized option '--bogus'"
        shorts = {o.short: o for o in options if o.short}
        for c in string.ascii_letters + string.digits:
            with self.subTest(short=c):
                first = said("-" + c, "--bogus")
                option = shorts.get("-" + c)
                if option is None:
                    self.assertEqual(first, "quillobrantix-plan: invalid option -- '%s'" % c)
                elif option.value is None or option.optional:  # -w takes none
                    self.assertEqual(first, unknown)
                else:
                    self.assertIn("'--bogus'", first)
                    self.assertNotEqual(first, unknown)
        # A long option by any prefix: one the help lists begins with it, or
        # several (named as getopt_long names them, in the help's order), or
        # none.
        longs = [o.long for o in options]
        for c in string.ascii_lowercase:
            with self.subTest(prefix="--" + c):
                first = said("--%s=" % c, "--bogus")
                starting = [l for l in longs if l.startswith("--" + c)]
                if not starting:
                    self.assertEqual(first, "quillobrantix-plan: unrecognized option '--%s='" % c)
                elif len(starting) > 1:
                    self.assertEqual(first, "quillobrantix-plan: option '--%s' is ambiguous; "
                                     "possibilities: %s" % (c, " ".join("'%s'" % l for l in starting)))
                else:
                    self.assertNotIn("option '--%s=" % c, first)
                    self.assertNotIn("ambiguous", first)
        # Each form takes a value where the help gives it one, and the short
        # form is the same option as the long.
        for o in options:
            with self.subTest(option=o.long):
                first = said(o.long + "=", "--bogus")
                refused = "quillobrantix-plan: option '%s' doesn't allow an argument" % o.long
                self.assertEqual(first == refused, o.value is None, first)
                if o.short is None:
                    continue
                if o.value is not None and not o.optional:
                    self.assertEqual(said(o.short, "x"), said(o.long, "x"))
                else:
                    short = plan(o.short, "-r", "1e9", EXAMPLE)
                    self.assertEqual((short.returncode, short.stdout, short.stderr),
                                     tuple(getattr(plan(o.long, "-r", "1e9", EXAMPLE), f)
                                           for f in ("returncode", "stdout", "stderr")))

    def test_version_is_the_project_version(self):
        for option in ("--version", "-V"):
            with self.subTest(option=option):
                got = plan(option)
                self.assertEqual((got.returncode, got.stderr), (0, b""))
                self.assertEqual(got.stdout,
                                 b"quillobrantix-plan (Quillobrantix) " + VERSION.encode() + b"\n")

    def test_both_forms_of_the_rate_give_the_same_plan(self):
        attached = plan("--rate=1.3e9", EXAMPLE)
        separate = plan(EXAMPLE, "--rate", "1.3e9")
        self.assertEqual(attached.returncode, 0)
        self.assertEqual(attached.stdout, separate.stdout)
        self.assertIn(b"1.3 x 10^9 iterations a second (given with --rate)", attached.stdout)
        self.assertIn("(given with --rate). The copy loop's XOR waits are timed at 1.3 x 10^9 "
                      "iterations a second (given with --rate, as for spin_wait). Times count",
                      squeezed(attached.stdout.decode()))
        # The short forms are the same options.
        self.assertEqual(plan("-r", "1.3e9", EXAMPLE).stdout, attached.stdout)
        self.assertEqual(plan("-r1.3e9", EXAMPLE).stdout, attached.stdout)
        self.assertEqual(plan("-cr", "1e9", EXAMPLE).stdout,
                         plan("--characters", "--rate=1e9", EXAMPLE).stdout)

    def test_the_ends_of_the_rate_range_print_finite_times(self):
        # At 1 iteration a second the banner alone lasts centuries; at the
        # largest double every wait takes no time. Nothing may print as
        # infinite, not a number, or "?" (a duration that could not be shown).
        for rate in ("1", "1.7976931348623157e308"):
            with self.subTest(rate=rate):
                got = plan("--rate", rate, EXAMPLE)
                self.assertEqual((got.returncode, got.stderr), (0, b""))
                for said in (b"inf", b"nan", b"?"):
                    self.assertNotIn(said, got.stdout.lower())


class OutputFailures(unittest.TestCase):
    """A plan that cannot be written is a failure, said on standard error."""

    def test_a_failing_or_closed_standard_output_is_a_write_error(self):
        # A file under `ulimit -f 0`: the tool ignores SIGXFSZ (left at its
        # default here), so the write fails with EFBIG and says so.
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
        for args in (["--rate", "1e9", EXAMPLE], ["--help"], ["--version"]):
            for target, said in (("full", b"No space left on device"),
                                 ("closed", b"Bad file descriptor"),
                                 ("limited", b"File too large")):
                with self.subTest(args=args, target=target):
                    if target == "full":
                        with open("/dev/full", "wb") as full:
                            got = subprocess.run([TOOL, *args], stdout=full,
                                                 stderr=subprocess.PIPE, timeout=30)
                    elif target == "limited":
                        with tempfile.TemporaryFile() as out:
                            got = subprocess.run([TOOL, *args], stdout=out, stderr=subprocess.PIPE,
                                                 timeout=30, preexec_fn=limit)
                    else:
                        # Descriptor 1 closed in the child, as `>&-` does.
                        got = subprocess.run([TOOL, *args], stderr=subprocess.PIPE, timeout=30,
                                             preexec_fn=lambda: os.close(1))
                    self.assertEqual(got.returncode, 1)
                    self.assertEqual(got.stderr, b"quillobrantix-plan: write error: " + said + b"\n")

    def test_a_reader_that_has_left_ends_it_quietly_by_sigpipe(self):
        # As under `| head` when head has gone: the default SIGPIPE, nothing
        # said (subprocess restores the default disposition in the child).
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            got = subprocess.run([TOOL, "--rate", "1e9", EXAMPLE], stdout=write_end,
                                 stderr=subprocess.PIPE, timeout=30)
        finally:
            os.close(write_end)
        self.assertEqual(got.returncode, -signal.SIGPIPE)
        self.assertEqual(got.stderr, b"")

    def test_a_file_size_limit_of_zero_does_not_touch_output_into_a_pipe(self):
        # As `ulimit -f 0`; the child's SIGXFSZ is the default, which would
        # end it if the run's diverted output went to a file.
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
        got = subprocess.run([TOOL, "--rate", "1e9", EXAMPLE], capture_output=True, timeout=30,
                             preexec_fn=limit)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertIn(b"82 bytes read", got.stdout)


class Output(unittest.TestCase):
    def test_the_report_fits_80_columns_with_its_tables_whole(self):
        # From a thousand to 10^12 iterations a second, and at the rate
        # measured here: no line wider than 79 columns, and every row of the
        # banner's and the characters' tables on one line, ending in its text
        # or its time. A text with bytes from 128 up widens the code column.
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "t.txt"), "wb") as f:
                f.write("h\u00e9llo~\x7f".encode())
            for rate in (["-r", "1e3"], ["-r", "1.3e9"], ["-r", "1e12"], []):
                with self.subTest(rate=rate):
                    got = subprocess.run([TOOL, *rate, "-c", "t.txt"], capture_output=True,
                                         text=True, timeout=30, cwd=scratch)
                    self.assertEqual(got.returncode, 0, got.stderr)
                    lines = got.stdout.split("\n")
                    self.assertEqual([l for l in lines if len(l) > 79], [])
                    banner = [l for l in lines if re.match(r"  [ 1]\d \d", l)]
                    self.assertEqual(len(banner), 18, got.stdout)
                    for row in banner:
                        self.assertRegex(row, r'"[^"]*"$')
                    characters = [l for l in lines if re.match(r"   [ 1-3]\d \"", l)]
                    self.assertEqual(len(characters), 32, got.stdout)
                    for row in characters:
                        self.assertRegex(row, r" 99999999 \d+\.\d+ (us|ms|s|min|h|days)$")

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
        self.assertNotIn("pos char", out)

    def test_characters_adds_a_row_per_character(self):
        out = plan("--rate", "1e9", "--characters", EXAMPLE).stdout.decode()
        self.assertIn("  pos char ", out)
        # A character's start counts from its cycle's start, where the
        # report's other times count from the process's: its heading says so.
        self.assertIn("Times count from the start of the process.", out)
        heading = next(line for line in out.splitlines() if line.startswith("  pos char "))
        self.assertEqual(heading.split(), ["pos", "char", "code", "in", "cycle", "sleep", "us",
                                           "spin", "waits", "XOR", "waits", "takes"])
        # Position 0 of the example is "A" (65): spin 100000 + 100100.
        self.assertRegex(out, r'\n\s+0\s+"A"\s+65\s+0 s\s+100100\s+200100\s+99999999')

    def test_a_byte_from_128_up_has_its_value_beside_its_code(self):
        # "é" is the bytes C3 A9 in UTF-8; the copy loop reads them as signed
        # chars, 0xC3 - 256 = -61 and 0xA9 - 256 = -87.
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "utf8.txt")
            with open(path, "wb") as f:
                f.write("Aé".encode())
            out = plan("--rate", "1e9", "-c", path).stdout.decode()
        self.assertRegex(out, r'\n\s+1\s+"\\xC3"\s+-61 \(byte 0xC3\)\s+\S+')
        self.assertRegex(out, r'\n\s+2\s+"\\xA9"\s+-87 \(byte 0xA9\)\s+\S+')
        # A byte below 128 has none, and every row's start in the cycle is
        # under its heading.
        heading = next(line for line in out.splitlines() if line.startswith("  pos char "))
        column = heading.index(" in cycle ") + 1
        rows = [line for line in out.splitlines() if re.match(r"\s+\d+ \"", line)]
        self.assertEqual(len(rows), 32)
        self.assertNotIn("byte", rows[0])
        for row in rows:
            self.assertEqual(row[column - 2:column], "  ", row)
            self.assertRegex(row[column:], r"^\d", row)

    def test_the_rates_are_measured_without_rate(self):
        # For each wait at least 0.2 s of measuring after at least 0.05 s of
        # warm-up (the windows the manual page gives), then the spread of its
        # calls on a line of its own.
        out = squeezed(plan(EXAMPLE).stdout.decode())
        spread = (r"Its \d+ calls of \d+ iterations ran from \d+\.\d % slower to "
                  r"\d+\.\d % faster than that\. ")
        found = re.search(r"\" Busy waits are timed at [0-9.]+ x 10\^\d+ iterations a second "
                          r"\(measured now: the program's spin_wait ran \d+ iterations in "
                          r"(\d+\.\d\d) s, after (\d+\.\d\d) s of warm-up\)\. " + spread +
                          r"The copy loop's XOR waits are timed at [0-9.]+ x 10\^\d+ "
                          r"iterations a second \(measured now: the program's xor_wait ran "
                          r"\d+ iterations in (\d+\.\d\d) s, after (\d+\.\d\d) s of warm-up\)\. "
                          + spread + r"Times count from the start of the process\. ", out)
        self.assertIsNotNone(found, out)
        spin_s, spin_warm_up, xor_s, xor_warm_up = map(float, found.groups())
        self.assertGreaterEqual(min(spin_s, xor_s), 0.2, out)
        self.assertGreaterEqual(min(spin_warm_up, xor_warm_up), 0.05, out)

    def test_a_given_rate_has_no_spread(self):
        out = plan("--rate", "1e9", EXAMPLE).stdout.decode()
        self.assertNotIn("faster than that", out)


def with_terminal_for_errors(*args):
    """The tool's run with standard error a pseudo-terminal and standard
    output a file. Returns: (status, what the terminal showed, the output)."""
    master, slave = pty.openpty()
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen([TOOL, *args], stdout=out, stderr=slave)
        try:
            shown = read_terminal(master, proc)
            proc.wait(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(slave)
            os.close(master)
        out.seek(0)
        return proc.returncode, shown, out.read()


class Notice(unittest.TestCase):
    # The two measurements of 0.05 s of warm-up and 0.2 s each, as the
    # manual page gives them; the terminal ends the line with CR LF.
    NOTICE = (b"quillobrantix-plan: measuring this machine's busy-wait rates, about 0.5 s; "
              b"--rate=RATE skips this\r\n")

    def test_a_terminal_is_told_what_is_measured_and_for_how_long(self):
        code, shown, out = with_terminal_for_errors(EXAMPLE)
        self.assertEqual((code, shown), (0, self.NOTICE))
        self.assertIn("(measured now: the program's spin_wait ran ", squeezed(out.decode()))

    def test_a_pipe_or_a_given_rate_is_told_nothing(self):
        got = plan(EXAMPLE)
        self.assertEqual((got.returncode, got.stderr), (0, b""))
        self.assertIn("(measured now: the program's xor_wait ran ", squeezed(got.stdout.decode()))
        code, shown, out = with_terminal_for_errors("--rate=1e9", EXAMPLE)
        self.assertEqual((code, shown), (0, b""))
        self.assertIn(b"(given with --rate)", out)


class BadInput(unittest.TestCase):
    def test_bad_input_gives_an_empty_text_said_plainly(self):
        with tempfile.TemporaryDirectory() as scratch:
            absent = os.path.join(scratch, "absent")
            cases = [
                ([], "no file named on the command line: an empty text"),
                ([absent], '"%s" cannot be opened (No such file or directory)' % absent),
                ([scratch], "fails (Is a directory): an empty text"),
            ]
            for args, said in cases:
                with self.subTest(args=args):
                    got = plan("--rate", "1e9", *args)
                    self.assertEqual(got.returncode, 0)
                    self.assertIn(said, got.stdout.decode())

    def test_a_fifo_is_not_waited_for(self):
        # Without a writer the program waits in open; the plan says so and
        # ends (the timeout of plan() turns a wait into a failure).
        with tempfile.TemporaryDirectory() as scratch:
            fifo = os.path.join(scratch, "fifo")
            os.mkfifo(fifo)
            got = subprocess.run([TOOL, "--rate", "1e9", fifo], capture_output=True, timeout=10)
            self.assertEqual(got.returncode, 0)
            self.assertIn('"%s" is a FIFO: the program waits in open' % fifo, got.stdout.decode())

    def test_a_writer_waiting_on_the_fifo_is_left_waiting(self):
        # A writer waits in open until a reader opens the FIFO; the program is
        # that reader, not the plan.
        with tempfile.TemporaryDirectory() as scratch:
            fifo = os.path.join(scratch, "fifo")
            os.mkfifo(fifo)
            writer = subprocess.Popen([sys.executable, "-c",
                                       "import os, sys; os.open(sys.argv[1], os.O_WRONLY); "
                                       "print('opened', flush=True)", fifo],
                                      stdout=subprocess.PIPE)
            try:
                time.sleep(0.5)  # into its open
                got = subprocess.run([TOOL, "--rate", "1e9", fifo], capture_output=True, timeout=10)
                self.assertEqual(got.returncode, 0, got.stderr)
                self.assertIn('"%s" is a FIFO' % fifo, got.stdout.decode())
                ready, _, _ = select.select([writer.stdout], [], [], 0.5)
                self.assertEqual(ready, [], "the writer's open returned")
                self.assertIsNone(writer.poll())
            finally:
                # A reader of our own lets it go.
                reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                writer.communicate(timeout=10)
                os.close(reader)

    def test_an_anonymous_pipe_is_not_read(self):
        # As `echo hi | quillobrantix-plan /dev/stdin`: the writer has
        # written and closed, and its bytes stay in the pipe for the program.
        read_end, write_end = os.pipe()
        os.write(write_end, b"hi\n")
        os.close(write_end)
        try:
            for path in ("/dev/stdin", "/proc/self/fd/0"):
                with self.subTest(path=path):
                    got = subprocess.run([TOOL, "--rate", "1e9", path], stdin=read_end,
                                         capture_output=True, timeout=10)
                    self.assertEqual(got.returncode, 0, got.stderr)
                    out = squeezed(got.stdout.decode())
                    self.assertIn('"%s" is an anonymous pipe: the program\'s open returns at once, '
                                  "and its one read takes what the writer has written" % path,
                                  out)
                    self.assertNotIn("FIFO", out)
            self.assertEqual(os.read(read_end, 16), b"hi\n")
        finally:
            os.close(read_end)

    def test_a_path_with_a_newline_is_printed_escaped(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "two\nlines\x01")
            with open(path, "w") as f:
                f.write("Hi")
            out = plan("--rate", "1e9", path).stdout.decode()
            shown = scratch + "/two\\nlines\\x01"
            self.assertIn('The run of: quillobrantix "%s"\n' % shown, out)
            self.assertIn('2 bytes read from "%s";' % shown, out)
            self.assertNotIn("two\n", out)

    def test_one_byte_is_named_in_the_singular(self):
        # A file of "A" and a zero byte: 2 bytes read, a text of 1 byte.
        with tempfile.TemporaryDirectory() as scratch:
            cases = [(b"A", "1 byte read from", "the text is 1 byte long"),
                     (b"A\0", "2 bytes read from", "the text is 1 byte long"),
                     (b"AB", "2 bytes read from", "the text is 2 bytes long")]
            for data, read, text in cases:
                with self.subTest(data=data):
                    path = os.path.join(scratch, "text")
                    with open(path, "wb") as f:
                        f.write(data)
                    out = squeezed(plan("--rate", "1e9", path).stdout.decode())
                    self.assertIn('%s "%s"; %s' % (read, path, text), out)


if __name__ == "__main__":
    TOOL, EXAMPLE, VERSION = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
