#!/usr/bin/env python3
"""quillobrantix-plan --json and --svg: the plan, one --pid report and a
--watch, parsed with Python's json and xml modules and rendered with
rsvg-convert, checked against the text report of the same run and against
the run's figures read from their homes.

Usage: test_plan_json_svg.py TOOL PROGRAM EXAMPLE_TEXT [TEST ...]

Where the expected values come from: the banner's slices and their busy
waits (14545417919 iterations in all today), the first reduction wait and the
passes are the run's figures as tests/support/run_facts.py reads them from
their homes (the schedule's banner table in src/run/run_schedule.h, and the
reduction tools/make_message.py derives into tests/fixtures/message_run.txt);
each is also read from the text report of the same run, and the JSON must
give both. The banner's end at 1.3e9 iterations a second is the closed form
(900100 + 9999990) us + the banner's iterations / 1.3e9 s.
"""

import datetime
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import plan_json  # noqa: E402
import run_facts  # noqa: E402 (found through the path above)
from pipe_watch import pipe_watch  # noqa: E402
from report_words import squeezed  # noqa: E402

TOOL = PROGRAM = EXAMPLE = None

# The run's figures from their homes: the banner table of the schedule
# (src/run/run_schedule.h), each slice's text and the busy waits before it,
# and the reduction the message encoder derived (tests/fixtures/message_run.txt).
SLICES = run_facts.banner_slices()
BANNER_ITERATIONS = str(sum(sum(waits) for _, waits in SLICES))
MESSAGE_RUN = run_facts.message_run()
FIRST_REDUCTION_WAIT = str(MESSAGE_RUN["first_waits"][0])
PASSES = str(MESSAGE_RUN["passes"])
RATE = 1.3e9


def tool(*args, **kwargs):
    kwargs.setdefault("timeout", 60)
    return subprocess.run([TOOL, *map(str, args)], capture_output=True, **kwargs)


def strict_json(data):
    """The document, refusing what is no JSON (NaN, Infinity), bytes that are no
    UTF-8, a number in a form docs/json.md rules out and what the schema refuses."""
    return plan_json.load(data)


def found(pattern, text):
    match = re.search(pattern, text)
    if match is None:
        raise AssertionError("no %r in:\n%s" % (pattern, text))
    return match.group(1)


def numbers_in(value):
    """Every JSON number of a document, with its key."""
    if isinstance(value, dict):
        for k, v in value.items():
            if isinstance(v, (int, float)) and not isinstance(v, bool):
                yield k, v
            else:
                yield from numbers_in(v)
    elif isinstance(value, list):
        for v in value:
            if isinstance(v, (int, float)) and not isinstance(v, bool):
                yield "[]", v
            else:
                yield from numbers_in(v)


def png_pixels(data):
    """Width, height and the pixels of an 8-bit RGB or RGBA PNG, as (r, g, b, a) rows."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    size = 4 if colour == 6 else 3
    raw, stride, rows, prior = zlib.decompress(idat), width * size, [], bytearray(width * size)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - size] if i >= size else 0
            b = prior[i]
            c = prior[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + size]) + ((255,) if size == 3 else ())
                     for i in range(0, stride, size)])
        prior = line
    return width, height, rows


class Svg:
    """An SVG file's labels, and what a real renderer makes of it."""

    def __init__(self, path):
        self.path = path
        tree = ET.parse(path)  # well-formed XML, or this fails
        self.labels = ["".join(t.itertext()) for t in tree.iter("{http://www.w3.org/2000/svg}text")]

    def label_with(self, *pieces):
        for label in self.labels:
            if all(p in label for p in pieces):
                return label
        raise AssertionError("no label with %r among:\n%s" % (pieces, "\n".join(self.labels)))

    def inked_fraction(self, case):
        """The share of the rendered picture's pixels that are not the white background."""
        if shutil.which("rsvg-convert") is None:
            case.skipTest("rsvg-convert (Debian's librsvg2-bin) is not installed")
        png = subprocess.run(["rsvg-convert", "-f", "png", self.path], capture_output=True,
                             timeout=60)
        case.assertEqual(png.returncode, 0, png.stderr)
        width, height, rows = png_pixels(png.stdout)
        case.assertGreater(width * height, 0)
        inked = sum(1 for row in rows for r, g, b, a in row if a > 0 and (r, g, b) != (255, 255, 255))
        return inked / (width * height)


class PlanJson(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        text = tool("--rate", RATE, EXAMPLE)
        got = tool("--rate", RATE, "--json", EXAMPLE)
        assert text.returncode == 0 and got.returncode == 0, (text.stderr, got.stderr)
        cls.text = text.stdout.decode()
        cls.doc = strict_json(got.stdout)
        cls.stderr = got.stderr

    def test_the_exact_counts_are_the_text_reports_and_the_stated_ones(self):
        d, text = self.doc, self.text
        self.assertEqual(self.stderr, b"")
        self.assertEqual((d["format"], d["kind"], d["file"]), ("quillobrantix-plan/1", "plan", EXAMPLE))
        self.assertEqual(d["banner"]["iterations"], BANNER_ITERATIONS)
        self.assertEqual(d["banner"]["iterations"],
                         found(r"in all: sleeps \d+ us \([^)]*\),\s+busy\s+waits\s+(\d+)\s+iterations", text))
        self.assertEqual(d["reduction"]["first_pass_waits"][0], FIRST_REDUCTION_WAIT)
        self.assertEqual(d["reduction"]["first_pass_waits"],
                         list(re.search(r"first pass: busy waits of (\d+) and\s+(\d+)\s+iterations",
                                        text).groups()))
        self.assertEqual(d["reduction"]["passes"], PASSES)
        self.assertEqual(d["reduction"]["passes"], found(r"\n  (\d+) passes, each beginning", text))
        self.assertEqual(d["reduction"]["iterations"],
                         found(r"all passes: busy waits of\s+(\d+)\s+iterations", text))
        self.assertTrue(d["reduction"]["ends"])
        self.assertEqual(d["line"]["text"], run_facts.message_line())
        self.assertEqual(d["input"]["outcome"], "text")
        self.assertEqual(d["input"]["bytes_read"], found(r"\n  (\d+) bytes read from", text))
        # Counts are strings, whatever their size; numbers stay below 2^53.
        for key, value in numbers_in(d):
            self.assertLess(abs(value), 2 ** 53, key)

    def test_the_banner_slice_by_slice_and_the_times(self):
        b = self.doc["banner"]
        self.assertEqual(b["slice_count"], "18")
        self.assertEqual([(s["text"], [int(w) for w in s["waits"]]) for s in b["slices"]], SLICES)
        self.assertEqual([s["slice"] for s in b["slices"]], list(range(1, 19)))
        closed = (900100 + 9999990) / 1e6 + int(BANNER_ITERATIONS) / RATE
        self.assertAlmostEqual(b["end_s"], closed, places=9)
        self.assertEqual("%.2f s" % b["end_s"], found(r"Banner: 18 slices, 72 bytes, from \S+ ms to (\S+ s)",
                                                       self.text))
        self.assertEqual(self.doc["opening_sleep"]["sleep_us"], "900100")
        self.assertEqual(self.doc["long_sleep"]["sleep_us"], "90010000")
        self.assertIsNone(self.doc["copy_loop"]["characters"])
        self.assertEqual(self.doc["rates"]["spin_wait"], {
            "iterations_per_s": RATE, "source": "given", "note": "given with --rate", "spread": None})

    def test_with_characters_each_of_the_cycle(self):
        got = tool("--rate", RATE, "--json", "--characters", EXAMPLE)
        chars = strict_json(got.stdout)["copy_loop"]["characters"]
        self.assertEqual(len(chars), 32)
        self.assertEqual([c["position"] for c in chars], list(range(32)))

    def test_the_schema_and_the_number_rules_refuse_what_drifts(self):
        # Each a slip an edit of the writer could make; the schema that let
        # one through would guard nothing.
        raw = tool("--rate", RATE, "--json", "--characters", EXAMPLE).stdout
        self.assertEqual(plan_json.schema_errors(json.loads(raw)), [])
        drifts = {
            "an ordinal as a float": lambda d: d["banner"]["slices"][0].update(slice=1.0),
            "a position as a float": lambda d: d["copy_loop"]["characters"][3].update(position=3.0),
            "a code as a string": lambda d: d["copy_loop"]["characters"][0].update(code="46"),
            "a count as a number": lambda d: d["banner"].update(iterations=14545417919),
            "a number as a string": lambda d: d["opening_sleep"].update(seconds="0.9001"),
            "a field added": lambda d: d["banner"].update(slices_shown=18),
            "a field missing": lambda d: d["reduction"].pop("passes"),
            "another kind": lambda d: d.update(kind="plans"),
        }
        for what, drift in drifts.items():
            with self.subTest(what):
                doc = json.loads(raw)
                drift(doc)
                self.assertNotEqual(plan_json.schema_errors(doc), [])
        # A whole number in exponent form or with a point reads as a float.
        for written in (b'"slice":1e+00,', b'"slice":1.0,'):
            with self.subTest(written):
                with self.assertRaises(ValueError):
                    strict_json(raw.replace(b'"slice":1,', written, 1))

    def test_an_input_that_fails_is_said_alike_in_text_and_json(self):
        # The reason the text names in its input line is the JSON's error,
        # with the outcome the text's words stand for (the C library's
        # words for EISDIR and ENOENT).
        with tempfile.TemporaryDirectory() as scratch:
            cases = [
                (scratch, "read-failed", "Is a directory", r'reading "[^"]*" fails \((.*?)\)'),
                (os.path.join(scratch, "gone"), "cannot-open", "No such file or directory",
                 r'"[^"]*" cannot be opened \((.*?)\)'),
            ]
            for path, outcome, error, said in cases:
                with self.subTest(outcome=outcome):
                    text = squeezed(tool("--rate", RATE, path).stdout.decode())
                    doc = strict_json(tool("--rate", RATE, "--json", path).stdout)
                    self.assertEqual((doc["input"]["outcome"], doc["input"]["error"]),
                                     (outcome, error))
                    self.assertEqual(found(said, text), doc["input"]["error"])
                    self.assertEqual(doc["input"]["bytes_read"], "0")

    def test_any_bytes_in_a_path_give_valid_json(self):
        # A quote, a newline, a control byte, a byte that is no UTF-8 and a
        # valid two-byte character, and a missing file.
        name = b'a "b"\n\x01\xff\xc3\xa9.txt'
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(os.fsencode(scratch), name)
            shutil.copy(EXAMPLE, path)
            for target, outcome in ((path, "text"), (path + b".gone", "cannot-open")):
                with self.subTest(outcome=outcome):
                    got = subprocess.run([TOOL, "--rate=1e9", "--json", target],
                                         capture_output=True, timeout=60)
                    self.assertEqual(got.returncode, 0, got.stderr)
                    doc = strict_json(got.stdout)
                    shown = os.fsencode(scratch).decode() + '/a "b"\n\x01\u00ff\u00e9.txt'
                    self.assertEqual(doc["file"], shown + ("" if outcome == "text" else ".gone"))
                    self.assertIn(b'\\"b\\"\\n\\u0001\\u00ff\xc3\xa9.txt', got.stdout)
                    self.assertEqual(doc["input"]["outcome"], outcome)
        self.assertEqual(doc["input"]["error"], "No such file or directory")


class PlanSvg(unittest.TestCase):
    def test_every_stretch_is_visible_and_every_mark_inside_the_picture(self):
        # The banner's shortest busy waits last microseconds, far below a
        # pixel of the log axis: each stretch is still drawn 0.6 px wide at
        # least. Each axis mark's label, centred on its mark, stays within
        # the picture's width, the last one too (10 px type: a character
        # taken as 6 px wide at most).
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "plan.svg")
            got = tool("--rate", RATE, "--svg=" + path, EXAMPLE)
            self.assertEqual(got.returncode, 0, got.stderr)
            root = ET.parse(path).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        width = float(root.get("width"))
        stretches = [float(r.get("width")) for r in root.iter(ns + "rect")][1:]  # after the page
        self.assertGreater(len(stretches), 36)  # 18 slices' sleeps and waits at least
        self.assertGreaterEqual(min(stretches), 0.6)
        ticks = [(float(t.get("x")), "".join(t.itertext())) for t in root.iter(ns + "text")
                 if t.get("class") == "tick"]
        self.assertTrue(ticks)
        for x, label in ticks:
            self.assertGreaterEqual(x - 3 * len(label), 0, label)
            self.assertLessEqual(x + 3 * len(label), width, label)

    def test_the_picture_renders_and_its_labels_are_the_plans_figures(self):
        text = tool("--rate", RATE, EXAMPLE).stdout.decode()
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "plan.svg")
            got = tool("--rate", RATE, "--svg", path, EXAMPLE)
            self.assertEqual((got.returncode, got.stderr), (0, b""))
            # The text report goes to standard output all the same.
            self.assertEqual(got.stdout.decode(), text)
            svg = Svg(path)
            self.assertGreater(svg.inked_fraction(self), 0.02)
        banner_end = found(r"Banner: 18 slices, 72 bytes, from \S+ ms to (\S+ s)", text)
        svg.label_with("18 slices", "to " + banner_end, BANNER_ITERATIONS + " iterations")
        svg.label_with(PASSES + " passes", found(r"the reduction, from (.*)\n", text))
        svg.label_with("first pass", FIRST_REDUCTION_WAIT, found(r"first pass: busy waits of \d+ and\s+(\d+)", text))
        svg.label_with("900100 us")
        svg.label_with("long sleep", "90010000 us")
        line_at = found(r"\nLine, at (.*)\n", text)
        svg.label_with("the line appears at " + line_at,
                       found(r'\nLine, at .*\n  (".*") and a newline', text))
        svg.label_with("copy loop from " + line_at, "NEVER ENDS", found(r"a\s+cycle\s+takes\s+(\S+ \S+),\s+and every", text))
        svg.label_with("10^4 years")

    def test_a_title_too_long_for_its_label_ends_in_dots(self):
        # The path quoted in a label of 320 bytes: by hand, its opening quote
        # and the first 315 bytes leave room for "..." and the zero byte.
        long_path = "/nonexistent/" + "a" * 200 + "/" + "b" * 200 + ".txt"
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "plan.svg")
            got = tool("--rate", RATE, "--svg", path, long_path)
            self.assertEqual((got.returncode, got.stderr), (0, b""))
            title = Svg(path).label_with("The run of: ")
        self.assertEqual(title, 'The run of: quillobrantix "' + long_path[:315] + "...")

    def test_failures_to_write_it(self):
        # Its misuses are in misuse_cases.txt with the tool's others.
        cases = [
            (["--svg=/nonexistent/plan.svg", EXAMPLE], 1,
             "cannot write '/nonexistent/plan.svg': No such file or directory"),
            # Never opened: a device, a directory (and a FIFO, below).
            (["--svg=/dev/full", EXAMPLE], 1, "cannot write '/dev/full': not a regular file"),
            (["--svg=/tmp", EXAMPLE], 1, "cannot write '/tmp': not a regular file"),
        ]
        for args, status, said in cases:
            with self.subTest(args=args):
                got = tool("--rate=1e9", *args)
                self.assertEqual(got.returncode, status)
                self.assertEqual(got.stdout, b"")
                self.assertTrue(got.stderr.startswith(("quillobrantix-plan: %s\n" % said).encode()),
                                got.stderr)

    def test_no_file_is_destroyed_and_nothing_waits(self):
        with tempfile.TemporaryDirectory() as scratch:
            def path(name):
                return os.path.join(scratch, name)

            def written(*args, **kwargs):
                got = tool("--rate=1e9", *args, **kwargs)
                return got.returncode, got.stderr.decode()

            def stray():
                return sorted(n for n in os.listdir(scratch) if n.startswith("."))

            # The space form takes the next argument as the picture's file:
            # here the input text, which is no picture and stays as it was.
            shutil.copy(EXAMPLE, path("sample.txt"))
            with open(EXAMPLE, "rb") as f:
                text = f.read()
            self.assertEqual(written("--svg", path("sample.txt")),
                             (1, "quillobrantix-plan: '%s' is no SVG picture; it is not replaced\n"
                              % path("sample.txt")))
            with open(path("sample.txt"), "rb") as f:
                self.assertEqual(f.read(), text)

            # A FIFO is refused without an open, which would wait for a writer.
            os.mkfifo(path("fifo"))
            self.assertEqual(written("--svg=" + path("fifo"), EXAMPLE, timeout=20),
                             (1, "quillobrantix-plan: cannot write '%s': not a regular file\n"
                              % path("fifo")))

            # A good picture, a hard link to it and a symbolic link to it.
            self.assertEqual(written("--svg=" + path("keep.svg"), EXAMPLE), (0, ""))
            os.chmod(path("keep.svg"), 0o640)
            with open(path("keep.svg"), "rb") as f:
                good = f.read()
            self.assertGreater(len(good), 8192)
            os.link(path("keep.svg"), path("linked.svg"))
            os.symlink("keep.svg", path("pointer.svg"))

            # A write past the file-size limit fails, and the old picture
            # stays whole, under both of its names, with no temporary file.
            def small_files():
                import resource
                resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
            status, said = written("--svg=" + path("keep.svg"), EXAMPLE, preexec_fn=small_files)
            self.assertEqual((status, said),
                             (1, "quillobrantix-plan: cannot write '%s': File too large\n"
                              % path("keep.svg")))
            for name in ("keep.svg", "linked.svg"):
                with open(path(name), "rb") as f:
                    self.assertEqual(f.read(), good, name)
            self.assertEqual(stray(), [])

            # A picture written through a symbolic link replaces the file it
            # points to, keeps that file's mode, and leaves the link a link;
            # a rename replaces the name only, so the hard link keeps the old
            # picture.
            # The old file, under both its names, cut to 100 bytes that still
            # begin a picture, so that the old text is told from the new.
            os.truncate(path("linked.svg"), 100)
            self.assertEqual(written("--svg=" + path("pointer.svg"), "/nonexistent"), (0, ""))
            self.assertTrue(os.path.islink(path("pointer.svg")))
            self.assertEqual(os.stat(path("keep.svg")).st_mode & 0o777, 0o640)
            self.assertEqual(os.stat(path("keep.svg")).st_nlink, 1)
            Svg(path("keep.svg"))  # well-formed
            self.assertEqual(os.path.getsize(path("linked.svg")), 100)
            self.assertEqual(stray(), [])

    def test_a_failed_write_of_the_json_is_a_write_error(self):
        with open("/dev/full", "wb") as full:
            got = subprocess.run([TOOL, "--rate=1e9", "--json", EXAMPLE], stdout=full,
                                 stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((got.returncode, got.stderr),
                         (1, b"quillobrantix-plan: write error: No space left on device\n"))


class Stopped:
    """The program stopped (SIGSTOP) after its first two slices: its counter
    stands still, and so, once the time of the sleep before slice 3 is up
    (555555 us: it runs on through the stop), does every figure, so that text
    and JSON reports of it are of the same moment."""

    def __init__(self):
        self.proc = subprocess.Popen([PROGRAM, EXAMPLE], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        got = b""
        while len(got) < 8:
            chunk = os.read(self.proc.stdout.fileno(), 8 - len(got))
            assert chunk, "the program closed its output"
            got += chunk
        os.kill(self.pid, signal.SIGSTOP)
        time.sleep(0.7)

    def end(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


def stamp_seconds(stamp):
    when = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ")
    return when.replace(tzinfo=datetime.timezone.utc).timestamp()


class ProcessJsonAndSvg(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 and open("/proc/sys/kernel/yama/ptrace_scope").read().strip() != "0":
            raise unittest.SkipTest("the tool may not read a sibling's memory here (Yama)")
        cls.program = Stopped()

    @classmethod
    def tearDownClass(cls):
        cls.program.end()

    def assert_same_facts(self, doc, text):
        pid = self.program.pid
        self.assertEqual(doc["pid"], pid)
        self.assertEqual(doc["counter"]["iterations"],
                         found(r"\n  counter     (\d+) busy-wait iterations, read from its memory", text))
        self.assertTrue(doc["counter"]["exact"])
        self.assertEqual(doc["state"], "T")
        self.assertTrue(doc["stopped"])
        self.assertEqual((doc["output"]["bytes"], doc["output"]["write_calls"]),
                         re.search(r"\n  output      (\d+) bytes? in (\d+) write calls?", text).groups())
        self.assertEqual(doc["run"]["match"], "same")
        self.assertEqual(doc["run"]["fingerprint"], found(r"\n  run         (\w+), the one", text))
        self.assertEqual(doc["command"]["input"], EXAMPLE)
        self.assertEqual(doc["position"]["description"], found(r"\nNow: (.*)\n", text))
        # After two slices the counter stands between slice 2's waits and
        # slice 3's end, by the banner table.
        counter = int(doc["counter"]["iterations"])
        before_3 = sum(sum(w) for _, w in SLICES[:2])
        self.assertGreaterEqual(counter, before_3)
        self.assertLessEqual(counter, before_3 + SLICES[2][1][0])
        self.assertEqual(doc["position"]["stage"], "banner")
        self.assertEqual(doc["position"]["slice"], 3)
        if doc["position"]["step"] == "spin":
            self.assertEqual(doc["position"]["done"], str(counter - before_3))
            self.assertEqual(doc["position"]["total"], str(SLICES[2][1][0]))
        self.assertEqual(doc["to_line"]["iterations"],
                         found(r"\nIterations: \d+ done, (\d+) still to go", text))
        forecast = {m["name"]: m for m in doc["forecast"]["milestones"]}
        self.assertEqual("%.2f s" % forecast["banner-ends"]["in_s"],
                         found(r"\n  the banner ends        (.*) after it is continued", text))
        self.assertTrue(doc["forecast"]["from_continue"])
        self.assertIsNone(forecast["banner-ends"]["at"])  # no date while it is stopped
        self.assertAlmostEqual(stamp_seconds(doc["sampled_at"]), doc["sampled_at_unix_s"], delta=0.0011)
        self.assertAlmostEqual(stamp_seconds(doc["started_at"]), doc["started_at_unix_s"], delta=0.0011)
        self.assertAlmostEqual(doc["sampled_at_unix_s"] - doc["elapsed_s"], doc["started_at_unix_s"],
                               delta=1e-6)

    def test_one_report_as_one_document(self):
        pid = self.program.pid
        text = tool("--pid", pid).stdout.decode()
        got = tool("--pid", pid, "--json")
        self.assertEqual((got.returncode, got.stderr), (0, b""))
        self.assertEqual(got.stdout.count(b"\n"), 1)
        doc = strict_json(got.stdout)
        self.assertEqual((doc["kind"], doc["interval_s"]), ("process", None))
        self.assert_same_facts(doc, text)
        drifts = {
            "the pid as a float": lambda d: d.update(pid=float(d["pid"])),
            "a slice as a string": lambda d: d["position"].update(slice="3"),
            "a wait's place as a float": lambda d: d["position"].update(wait_count=1.0),
            "an interval in one report": lambda d: d.update(interval_s=0.2),
            "a field added": lambda d: d["output"].update(reads="0"),
        }
        for what, drift in drifts.items():
            with self.subTest(what):
                drifted = json.loads(got.stdout)
                drift(drifted)
                self.assertNotEqual(plan_json.schema_errors(drifted), [])

    def test_a_watch_gives_one_object_a_line_each_flushed_and_an_end(self):
        pid = self.program.pid
        text = tool("--pid", pid).stdout.decode()
        def read_two_then_end(watch):
            # Each sample reaches the pipe as it is taken, not at the end.
            first = watch.stdout.readline()
            sample = watch.stdout.readline()
            watch.send_signal(signal.SIGINT)
            return [first, sample]

        code, lines, rest, err = pipe_watch([TOOL, "--pid", str(pid), "--json", "--watch=0.2"],
                                            read_two_then_end)
        self.assertEqual((code, err), (0, b""))
        lines += rest.splitlines(keepends=True)
        docs = [strict_json(line) for line in lines]
        self.assertEqual(docs[0], {"format": "quillobrantix-plan/1", "kind": "watch", "pid": pid,
                                   "interval_s": 0.2})
        self.assertEqual(docs[-1], {"format": "quillobrantix-plan/1", "kind": "end", "pid": pid,
                                    "reason": "watch-ended"})
        self.assertGreaterEqual(len(docs), 3)
        for doc in docs[1:-1]:
            self.assertEqual((doc["kind"], doc["interval_s"]), ("sample", 0.2))
            self.assert_same_facts(doc, text)

    def test_a_watch_of_a_process_that_ends_says_so_last(self):
        program = subprocess.Popen([PROGRAM, EXAMPLE], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        def read_two_then_end_the_program(watch):
            try:
                return [watch.stdout.readline(), watch.stdout.readline()]
            finally:
                program.kill()
                program.wait()

        code, lines, rest, err = pipe_watch(
            [TOOL, "--pid", str(program.pid), "--json", "--watch=0.2", "--rate=1e9"],
            read_two_then_end_the_program)
        self.assertEqual((code, err), (0, b""))
        docs = [strict_json(line) for line in lines + rest.splitlines(keepends=True)]
        self.assertEqual([d["kind"] for d in docs[:2]], ["watch", "sample"])
        self.assertEqual(docs[1]["position"]["stage"], "opening-sleep")
        self.assertEqual(docs[-1], {"format": "quillobrantix-plan/1", "kind": "end",
                                    "pid": program.pid, "reason": "process-ended"})

    def test_the_picture_marks_the_process(self):
        pid = self.program.pid
        text = tool("--pid", pid).stdout.decode()
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "run.svg")
            got = tool("--pid", pid, "--svg=" + path)
            self.assertEqual((got.returncode, got.stderr), (0, b""))
            svg = Svg(path)
            self.assertGreater(svg.inked_fraction(self), 0.02)
        done = found(r"\n  the run    \[[#.]+\]  log scale: (\S+ s) of", text)
        svg.label_with("process %d is here" % pid, done + " into the run")
        now = found(r"\nNow: (.*)\n", text)
        svg.label_with(now.split("; or ")[0])
        svg.label_with(BANNER_ITERATIONS + " iterations")


if __name__ == "__main__":
    TOOL, PROGRAM, EXAMPLE = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
