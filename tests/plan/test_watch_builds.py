#!/usr/bin/env python3
"""quillobrantix-plan --pid on other builds of the run and on programs of
another run: the program's note that carries the run's fingerprint, read from
the watched file.

Usage: test_watch_builds.py TOOL PROGRAM EXAMPLE_TEXT SOURCE_DIR CMAKE CXX OTHER_CXX ELF_PROBE
       [TEST ...]

CXX is the compiler that built TOOL and PROGRAM, OTHER_CXX the other one
(clang++ beside g++, g++ beside clang++). ELF_PROBE is quill_elf_probe, which
prints the notes the tool's own ELF reader finds in a file. Other builds are made here from
SOURCE_DIR, of the program alone, into temporary directories.

The fingerprint is worked out here on its own: FNV-1a 64 written out below
(and checked against the published test values), over the run's constants as
the banner table of test_watch_cli.py, the stored text and masks that
tools/make_message.py derives with its exact model, and the sleeps and copy
loop figures of the manual page docs/man/quillobrantix.1.in. Where a program
stands is checked against the banner table, as in test_watch_cli.py.

Exits with 77 (skipped) when every test it ran was skipped, so that CTest
shows the reason's test as skipped rather than passed.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import test_watch_cli as cli
import plan_json  # noqa: E402 (on the path test_watch_cli sets)

SOURCE = CMAKE = CXX = OTHER_CXX = ELF_PROBE = None
M64 = (1 << 64) - 1

BANNER = b"...Welcome to Quillobrantix!...\n...This could take a very long time...\n\0"


def fnv1a_64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & M64
    return h


def expected_fingerprint():
    """The run's fingerprint, worked out here from the constants: the slices'
    values from the banner's prose, their waits from the schedule's table
    (run_facts), the message block's from make_message.py, the rest below."""
    sys.path.insert(0, os.path.join(SOURCE, "tools"))
    import make_message
    line = pathlib.Path(SOURCE, "tests", "fixtures", "message_line.txt").read_bytes().rstrip(b"\n")
    pieces, masks, _, _ = make_message.derive(line, make_message.STORED)
    words = [1]  # the revision of the run's rules, 1 while they are the first ones
    words += [900100, 555555]  # the opening sleep, the banner's sleep
    for k, (_, waits) in enumerate(cli.SLICES):
        words.append(int.from_bytes(BANNER[4 * k:4 * k + 4], "little"))
        words.append(len(waits))
        words += waits + [0] * (3 - len(waits))
    words.append(90010000)  # the long sleep
    words += pieces
    words.append(1000)  # the sleep of a reduction pass
    words += masks
    words.append(256)  # the most the input read takes
    # The copy loop: 32 positions, codes above 64 pause for a lead-in of
    # 100000 and (code - 64) * 100000 + 100, then the XOR wait of 99999999.
    words += [32, 64, 100000, 100000, 100, 99999999]
    return fnv1a_64(b"".join(w.to_bytes(8, "little") for w in words))


def note_of(path, which):
    """(descriptor, its file offset) of the file's first note of that kind
    ("build-id" or "run-note"), as the tool's own ELF reader finds it, or
    None."""
    probe = subprocess.run([ELF_PROBE, path], capture_output=True, text=True, check=True)
    for line in probe.stdout.splitlines():
        kind, offset, desc = line.split(" ")
        if kind == which:
            return bytes.fromhex(desc), int(offset)
    return None


def run_line(out):
    return next((line for line in out.splitlines() if line.startswith("  run         ")), None)


def watched(program, *extra, then_json=False):
    """The tool's report on the program once it has written its first slice
    (or at once, with extra options, when where it stands does not matter);
    then_json: with its --json report taken right after, as a fourth item."""
    running = cli.Program(program=program)
    try:
        if not extra:
            running.read_until(4)
        got = cli.report(running.pid, *extra)
        return got + (cli.report(running.pid, *extra, "--json"),) if then_json else got
    finally:
        running.stop()


def build_program(scratch, compiler, build_type, *options):
    """The program alone, configured from the tree with that compiler."""
    build = os.path.join(scratch, "build")
    subprocess.run([CMAKE, "-S", SOURCE, "-B", build, "-DCMAKE_CXX_COMPILER=" + compiler,
                    "-DCMAKE_BUILD_TYPE=" + build_type, "-DQUILL_BUILD_TESTS=OFF",
                    "-DQUILL_BUILD_BENCH=OFF", *options], check=True, capture_output=True)
    subprocess.run([CMAKE, "--build", build, "--target", "quillobrantix", "-j", "4"], check=True,
                   capture_output=True)
    return os.path.join(build, "quillobrantix")


def patched_copy(scratch, change):
    data = bytearray(pathlib.Path(cli.PROGRAM).read_bytes())
    change(data)
    copy = pathlib.Path(scratch, "quillobrantix")
    copy.write_bytes(bytes(data))
    copy.chmod(0o755)
    return str(copy)


class PlacedTestCase(cli.ReadsMemory):
    def assert_placed(self, program):
        """The program's report: this tool's run, and where it stands to the
        iteration, after slice 1 and before slice 2 is out."""
        code, out, err, (json_code, json_out, json_err) = watched(program, then_json=True)
        self.assertEqual(code, 0, err)
        self.assertEqual(json_code, 0, json_err)
        self.assertEqual(run_line(out), "  run         %016x, the one this tool plays"
                         % expected_fingerprint(), out)
        counter = cli.counter_of(out)
        self.assertIsNotNone(counter, out)
        self.assertGreaterEqual(counter, cli.before_slice(2), out)
        self.assertLessEqual(counter, cli.before_slice(3), out)
        doc = plan_json.load(json_out)
        self.assertTrue(doc["counter"]["exact"], json_out)
        counter = int(doc["counter"]["iterations"])
        self.assertGreaterEqual(counter, cli.before_slice(2), json_out)
        self.assertLessEqual(counter, cli.before_slice(3), json_out)
        self.assertEqual(cli.place_of(doc), cli.expected_place(counter, doc["state"]), json_out)


class Fingerprint(unittest.TestCase):
    """The note itself, and programs whose note is not this tool's (quick:
    none of them needs to run past its opening sleep)."""

    def test_the_note_holds_fnv1a_of_the_runs_constants(self):
        # The published FNV-1a 64 test values, so that the check below rests
        # on a right FNV.
        self.assertEqual([fnv1a_64(s) for s in (b"", b"a", b"foobar")],
                         [0xCBF29CE484222325, 0xAF63DC4C8601EC8C, 0x85944171F73967E8])
        found = note_of(cli.PROGRAM, "run-note")
        self.assertIsNotNone(found, "the program carries no run note")
        self.assertEqual(found[0], expected_fingerprint().to_bytes(8, "little"))

    def test_a_note_with_its_last_byte_changed_is_another_run(self):
        def flip_last(data):
            desc, at = note_of(cli.PROGRAM, "run-note")  # data is its copy
            data[at + len(desc) - 1] ^= 0x01
        own = expected_fingerprint()
        with tempfile.TemporaryDirectory() as scratch:
            copy = patched_copy(scratch, flip_last)
            code, out, err = watched(copy, "--rate=1e9")
            json_code, json_out, json_err = watched(copy, "--rate=1e9", "--json")
        self.assertEqual(code, 0, err)
        self.assertEqual(json_code, 0, json_err)
        doc = plan_json.load(json_out)
        self.assertEqual((doc["run"], doc["placed"], doc["position"]),
                         ({"match": "other", "fingerprint": "%016x" % (own ^ 1 << 56),
                           "tool_fingerprint": "%016x" % own}, False, None), json_out)
        # The last byte of the note is the number's highest.
        self.assertEqual(run_line(out), "  run         %016x, NOT the one this tool plays (%016x)"
                         % (own ^ 1 << 56, own), out)
        self.assertIn("\nWhere it stands is not shown: it plays another run (another message line,\n"
                      "other waits or sleeps), and only the schedule of this tool's run is known "
                      "here.\n", out)
        self.assertIsNone(cli.now_of(out), out)

    def test_a_program_without_the_note_is_unknown_and_taken_for_this_run(self):
        with tempfile.TemporaryDirectory() as scratch:
            bare = os.path.join(scratch, "quillobrantix")
            subprocess.run(["objcopy", "--remove-section=.note.quillobrantix.run", cli.PROGRAM,
                            bare], check=True)
            self.assertIsNone(note_of(bare, "run-note"))
            code, out, err = watched(bare, "--rate=1e9")
            json_code, json_out, json_err = watched(bare, "--rate=1e9", "--json")
        self.assertEqual(code, 0, err)
        self.assertEqual(json_code, 0, json_err)
        doc = plan_json.load(json_out)
        self.assertEqual((doc["run"], doc["placed"], doc["position"]["stage"]),
                         ({"match": "unknown", "fingerprint": None,
                           "tool_fingerprint": "%016x" % expected_fingerprint()}, True,
                          "opening-sleep"), json_out)
        self.assertEqual(run_line(out), "  run         unknown, none recorded: the schedule is "
                         "taken to be this tool's", out)
        self.assertIn("the opening sleep", cli.now_of(out), out)


class OtherBuilds(PlacedTestCase):
    """Builds of the same run by the same compiler, placed in the banner's
    real time (each some 3 s)."""

    def test_a_stripped_copy_is_placed(self):
        with tempfile.TemporaryDirectory() as scratch:
            stripped = os.path.join(scratch, "quillobrantix")
            subprocess.run(["strip", "-o", stripped, cli.PROGRAM], check=True)
            sections = subprocess.run(["readelf", "-S", "-W", stripped], capture_output=True,
                                      text=True, check=True).stdout
            self.assertNotIn(".symtab", sections)
            self.assert_placed(stripped)

    def test_a_build_with_another_build_id_is_placed(self):
        # As an older build of the same run: the same schedule, another ID.
        def flip_id(data):
            desc, at = note_of(cli.PROGRAM, "build-id")  # data is its copy
            data[at] ^= 0xFF
        with tempfile.TemporaryDirectory() as scratch:
            self.assert_placed(patched_copy(scratch, flip_id))

    def test_an_unoptimised_build_is_placed(self):
        with tempfile.TemporaryDirectory() as scratch:
            self.assert_placed(build_program(scratch, CXX, "Debug", "-DCMAKE_CXX_FLAGS_DEBUG=-O0"))


class OtherCompiler(PlacedTestCase):
    def test_the_other_compilers_build_is_placed(self):
        if shutil.which(OTHER_CXX) is None:
            self.skipTest("%s is not installed: no build by the other compiler can be made here"
                          % OTHER_CXX)
        with tempfile.TemporaryDirectory() as scratch:
            program = build_program(scratch, OTHER_CXX, "Release")
            comment = subprocess.run(["readelf", "-p", ".comment", program], capture_output=True,
                                     text=True, check=True).stdout
            self.assertIn("clang" if "clang" in os.path.basename(OTHER_CXX) else "GCC", comment)
            self.assert_placed(program)


if __name__ == "__main__":
    (cli.TOOL, cli.PROGRAM, cli.EXAMPLE, SOURCE, CMAKE, CXX, OTHER_CXX, ELF_PROBE) = sys.argv[1:9]
    result = unittest.main(argv=[sys.argv[0], *sys.argv[9:]], verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.testsRun > 0 and len(result.skipped) == result.testsRun else 0)
