#!/usr/bin/env python3
"""Derives the message block's constants from its line, and writes or checks them.

The program holds its message line only in masked form: 32 bytes of printable
stored text, placed into the block as eight 32-bit little-endian constants, and
four 64-bit masks. At run time the block is reduced by converge_block and then
XORed with the masks; what results is the line. This script models the
reduction with Python's exact integers (independently of the C++ code) and
derives the constants of src/run/run_schedule.h from the line and the
stored text.

The LINE and STORED below are the ones the program carries. --write puts new
ones into the C++ source, this script, tests/fixtures/message_line.txt (the
one file every test reads the line from) and tests/fixtures/message_run.txt
(the stored text and its reduction's figures: pass count, waits, first and
last waits, their total, which every test reads from there, and the figures
the manual pages quote of them, rounded as the pages print them, which the
build substitutes into the pages), all four or
none, one --write at a time, whatever signal comes meanwhile but SIGKILL
(write_files); --check (which the tests run) keeps them from drifting apart
and finds the temporary files of a write that did not finish. So a new line
or a new stored text is one --write and a rebuild.

Usage: python3 tools/make_message.py [--line TEXT] [--stored TEXT] [--write | --check]

Without --write or --check it prints the constants and the reduction's figures.
A line or stored text that cannot work is refused with a one-line error and
exit status 1, and nothing is written.
"""

# Ctrl-C ends the script as SIGTERM does, with no traceback, from its first
# line on: before the imports below, which take tens of milliseconds. _signal
# is built into the interpreter and already loaded; signal would first import
# enum. A SIGINT the caller left ignored stays ignored.
import _signal

if __name__ == "__main__" and _signal.getsignal(_signal.SIGINT) is _signal.default_int_handler:
    _signal.signal(_signal.SIGINT, _signal.SIG_DFL)

import argparse  # noqa: E402 (after Ctrl-C is made to end the script)
import errno  # noqa: E402
import fcntl  # noqa: E402
import os  # noqa: E402
import pathlib  # noqa: E402
import re  # noqa: E402
import signal  # noqa: E402
import stat  # noqa: E402
import struct  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402

LINE = b"Thank you for your patience."
STORED = b"Quillobrantix keeps its secrets."

M64 = (1 << 64) - 1
MAX_PASSES = 65
SCRIPT = pathlib.Path(__file__).resolve()
ROOT = SCRIPT.parent.parent
SOURCE = ROOT / "src" / "run" / "run_schedule.h"
FIXTURE = ROOT / "tests" / "fixtures" / "message_line.txt"
RUN_FIXTURE = ROOT / "tests" / "fixtures" / "message_run.txt"
# Held while a --write runs, and there only then.
LOCK = SCRIPT.parent / ".make_message.lock"
# The signals that end the script: a write holds them until it is done.
# Every signal but the two no process can hold and those whose default action
# is to ignore, stop or continue (signal(7)). Among them are the signals of a
# fault (SIGSEGV, SIGBUS, ...): a fault of the script's own still ends it at
# once, as the kernel delivers those whatever the mask; one sent by kill(2) is
# held. SIGPIPE and SIGXFSZ end nothing, as Python ignores them (a write then
# fails with EPIPE or EFBIG).
ENDING = signal.valid_signals() - {
    signal.SIGKILL, signal.SIGSTOP, signal.SIGCHLD, signal.SIGURG, signal.SIGWINCH,
    signal.SIGCONT, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU}

PIECES = re.compile(r"(constexpr std::uint32_t stored_pieces\[8\] = \{\n)(.*?)(\n\};)", re.S)
MASKS = re.compile(r"(constexpr std::uint64_t masks\[4\] = \{\n)(.*?)(\n\};)", re.S)
PASSES = re.compile(r"\(in \d+ passes\)")
HEX = re.compile(r"0x[0-9A-Fa-f]+")


class Refusal(Exception):
    """A line, stored text or source this script will not work with."""


def signed(v):
    v &= M64
    return v - (1 << 64) if v >> 63 else v


def converge(w):
    """Returns the reduced words, the pass count and the busy-wait lengths."""
    w = list(w)
    start = [signed(x) for x in w]
    waits = []
    for passes in range(1, MAX_PASSES + 1):
        a, b, c = signed(w[0]), signed(w[1]), signed(w[2])
        if a != b:
            s = signed(a + c)  # the sum wraps before it is halved
            t = signed(c + b)
            waits += [s & M64, t & M64]
            w[0], w[1] = (s >> 1) & M64, (t >> 1) & M64  # floor = arithmetic shift
            continue
        waits.append(abs(a))
        w[1] = (a * signed(w[3])) & M64
        return w, passes, waits

    def side(x):
        return "below w2" if x < start[2] else "at or above w2"

    raise Refusal("the stored text's reduction does not end within %d passes: "
                  "w0 starts %s and w1 %s" % (MAX_PASSES, side(start[0]), side(start[1])))


def printable(text):
    return all(32 <= ch <= 126 for ch in text)


def check_inputs(line, stored):
    if len(line) > 31:
        raise Refusal("the line is %d bytes; at most 31 fit in the block before its zero byte"
                      % len(line))
    for pos, ch in enumerate(line):
        if not 32 <= ch <= 126:
            raise Refusal("the line has byte %d at position %d; only bytes 32 to 126 are allowed"
                          % (ch, pos))
    if len(stored) != 32 or not printable(stored):
        raise Refusal("the stored text must be exactly 32 bytes, each from 32 to 126 (got %d bytes%s)"
                      % (len(stored), "" if printable(stored) else ", not all printable"))


def derive(line, stored):
    """Returns (pieces, masks, passes, waits) for the line and stored text."""
    check_inputs(line, stored)
    pieces = list(struct.unpack("<8I", stored))
    reduced, passes, waits = converge(struct.unpack("<4Q", stored))
    line_words = struct.unpack("<4Q", line.ljust(32, b"\0"))
    masks = [r ^ l for r, l in zip(reduced, line_words)]
    return pieces, masks, passes, waits


def pieces_body(pieces):
    rows = [", ".join("0x%08X" % p for p in pieces[k:k + 4]) + "," for k in (0, 4)]
    return "\n".join("    " + row for row in rows)


def masks_body(masks):
    return "\n".join("    0x%016X," % m for m in masks)


def source_constants(text):
    """Returns (pieces, masks) as written in the C++ source."""
    found = PIECES.search(text), MASKS.search(text)
    if not all(found):
        raise Refusal("cannot find stored_pieces[8] and masks[4] in %s" % shown(SOURCE))
    return tuple([int(h, 16) for h in HEX.findall(m.group(2))] for m in found)


def rewrite_source(text, pieces, masks, passes):
    source_constants(text)  # refuses a source without the constants
    text = PIECES.sub(lambda m: m.group(1) + pieces_body(pieces) + m.group(3), text)
    text = MASKS.sub(lambda m: m.group(1) + masks_body(masks) + m.group(3), text)
    return PASSES.sub("(in %d passes)" % passes, text)


def bytes_literal(text):
    return 'b"' + text.decode("ascii").replace("\\", "\\\\").replace('"', '\\"') + '"'


def rewrite_script(text, line, stored):
    text = re.sub(r"^LINE = .*$", lambda m: "LINE = " + bytes_literal(line), text, count=1, flags=re.M)
    return re.sub(r"^STORED = .*$", lambda m: "STORED = " + bytes_literal(stored), text, count=1,
                  flags=re.M)


def shown(path):
    """The path as the messages name it: from the top of the tree."""
    try:
        return str(path.relative_to(ROOT))
    except ValueError:
        return str(path)


def reason(error):
    return error.strerror or str(error)


def read(path):
    try:
        return path.read_bytes().decode("utf-8")
    except OSError as error:
        raise Refusal("cannot read %s: %s" % (shown(path), reason(error)))
    except UnicodeDecodeError:
        raise Refusal("cannot read %s: not UTF-8 text" % shown(path))


def fixture_text(line):
    return line.decode("ascii") + "\n"


# The speed the manual pages assume of a machine, in busy-wait iterations a
# second, and a year of 365.25 days.
PAGE_RATE = 4 * 10**9
YEAR_SECONDS = 36525 * 864


def leading_two(n):
    """n to two significant digits, half up: (d, e) with 10 <= d <= 99 and
    n ~ d x 10^e."""
    e = len(str(n)) - 2
    d = (n + 5 * 10**e // 10) // 10**e if e > 0 else n
    if d == 100:
        d, e = 10, e + 1
    return d, e


def page_count(n):
    """A count as the pages print it: below 100 as it is, else to two digits
    in roff, "5.9\\ \\(mu\\ 10^20"."""
    if n < 100:
        return str(n)
    d, e = leading_two(n)
    return "%d.%d\\ \\(mu\\ 10^%d" % (d // 10, d % 10, e + 1)


def page_years(iterations):
    """How long the pages say that many iterations take at PAGE_RATE: whole
    years to two significant digits."""
    years = iterations // (PAGE_RATE * YEAR_SECONDS)
    if years < 1:
        return "less than a year"
    if years == 1:
        return "about a year"
    d, e = leading_two(years)
    return "some %d years" % (d * 10**e if years >= 100 else years)


def run_fixture_text(stored, passes, waits):
    """The reduction's figures as the tests read them: one "name value" a line,
    the value all that follows the first space (the stored text may hold
    spaces), numbers in decimal. The rows named man_... are the manual pages'
    words for them (roff), which the build puts into the pages as they are."""
    rows = [
        ("stored_text", stored.decode("ascii")),
        ("passes", passes),
        ("first_waits", " ".join(str(w) for w in waits[:2])),
        ("last_wait", waits[-1]),
        ("wait_total", sum(waits)),
        ("waits", " ".join(str(w) for w in waits)),
        ("man_wait_total_about", page_count(sum(waits))),
        ("man_first_pass_years_about", page_years(sum(waits[:2]))),
        ("man_reduction_years_about", page_years(sum(waits))),
    ]
    head = ("# The message block's reduction, derived from its stored text by\n"
            "# tools/make_message.py: written by --write, compared by --check.\n")
    return head + "".join("%s %s\n" % row for row in rows)


def write_files(rewrites):
    """Gives each path of [(path, rewrite)] the text rewrite(its text), all or none.

    Only one write runs at a time: a second one waits here until the first is
    done, then reads the texts the first has left. The signals of ENDING end
    the script at once while it waits for the lock, nothing touched; once it
    holds the lock they are held until every file is old or every file new,
    no temporary file of its own is left and, when every file is new, none of
    an earlier write either; they act then.
    """
    mask = signal.pthread_sigmask(signal.SIG_BLOCK, ENDING)
    try:
        lock = take_lock(mask)
        try:
            changes = []
            for path, rewrite in rewrites:
                old = read(path)
                changes.append((path, old, rewrite(old)))
            replace_all(changes)
            # Each file now holds the text this write derived, which any
            # temporary file left by an earlier write (a new text, or a copy
            # of an old one that a write derives again from its line) only
            # repeats. The lock keeps out a write still using its own.
            for name in strays([path for path, _ in rewrites]):
                try:
                    os.unlink(name)
                except OSError:
                    pass  # gone already, or it stays and --check names it
        finally:
            # Removed while still held: a write waiting on this file finds
            # it gone and takes a new one.
            try:
                os.unlink(LOCK)
            except OSError:
                pass
            os.close(lock)
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, mask)  # a held signal acts here


def temporary_name(name):
    """The names replace_all gives the temporary files beside a file NAME:
    tempfile.mkstemp's, ".NAME." then eight of a-z, 0-9 and _, then ".tmp"."""
    return re.compile(r"\.%s\.[a-z0-9_]{8}\.tmp" % re.escape(name))


def strays(paths):
    """The temporary files replace_all may have left beside the files of
    paths, or beside the files their links lead to: regular files whose names
    follow temporary_name, sorted."""
    found = set()
    for path in paths:
        for place in (path, pathlib.Path(os.path.realpath(path))):
            pattern = temporary_name(place.name)
            try:
                with os.scandir(place.parent) as entries:
                    found.update(place.parent / entry.name for entry in entries
                                 if pattern.fullmatch(entry.name)
                                 and entry.is_file(follow_symlinks=False))
            except OSError:
                pass  # reading the file itself then says what is wrong
    return sorted(found)


def take_lock(mask):
    """Returns a descriptor of LOCK, locked; ENDING is blocked on entry and on
    return, and let through while another write holds the lock."""
    while True:
        try:
            fd = os.open(LOCK, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        except OSError as error:
            raise Refusal("cannot lock %s: %s" % (shown(LOCK), reason(error)))
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            signal.pthread_sigmask(signal.SIG_SETMASK, mask)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX)
            finally:
                signal.pthread_sigmask(signal.SIG_BLOCK, ENDING)
        try:
            held, named = os.fstat(fd), os.stat(LOCK)
            if (held.st_dev, held.st_ino) == (named.st_dev, named.st_ino):
                return fd
        except FileNotFoundError:
            pass  # the write before removed it: the next round makes another
        os.close(fd)


def replace_all(changes):
    """Puts the new texts of [(path, old text, new text)] in place, all or none.

    Every new text, and a copy of every old one, is written in full to a
    temporary file beside its target before any target is touched: a full disk
    or a file-size limit then stops the write with every file as it was. The
    renames that follow cannot run short of space; should one fail all the
    same, the targets already renamed over get their old copies back. A path
    that is a symbolic link stays one: the file it leads to is written, its
    temporary files beside it so that the rename stays within its directory.
    """
    temps = []

    def stage(target, text, mode):
        fd, name = tempfile.mkstemp(prefix="." + target.name + ".", suffix=".tmp",
                                    dir=target.parent)
        temps.append(name)
        with os.fdopen(fd, "wb") as out:
            os.fchmod(out.fileno(), mode)
            out.write(text.encode("utf-8"))
            out.flush()
            os.fsync(out.fileno())
        return name

    try:
        staged = []
        for path, old, new in changes:
            try:
                # A file the user made read-only is refused, though the rename
                # alone would replace it: by its mode bits, which for root,
                # who may write any file, means a file with no write bit at
                # all, and by the kernel's word for anyone else.
                target = pathlib.Path(os.path.realpath(path))
                mode = stat.S_IMODE(os.stat(target).st_mode)
                if not mode & 0o222:
                    raise PermissionError(errno.EACCES, os.strerror(errno.EACCES))
                os.close(os.open(path, os.O_WRONLY))
                staged.append((path, target, stage(target, new, mode), stage(target, old, mode)))
            except OSError as error:
                raise Refusal("cannot write %s: %s" % (shown(path), reason(error)))
        replaced = []
        for path, target, new_name, old_name in staged:
            try:
                os.replace(new_name, target)
            except OSError as error:
                said = "cannot write %s: %s" % (shown(path), reason(error))
                for done, done_target, _, old_copy in reversed(replaced):
                    try:
                        os.replace(old_copy, done_target)
                    except OSError:
                        # The copy is then the only old text left: it stays.
                        temps.remove(old_copy)
                        said += "; could not put back %s, whose old text is in %s" % (
                            shown(done), shown(pathlib.Path(old_copy)))
                raise Refusal(said)
            replaced.append((path, target, new_name, old_name))
    finally:
        for name in temps:
            try:
                os.unlink(name)
            except OSError:
                pass  # renamed into place, or already gone


class Parser(argparse.ArgumentParser):
    def error(self, message):
        sys.stderr.write("%s: %s\nTry '%s --help' for more information.\n"
                         % (self.prog, message, self.prog))
        sys.exit(2)


def main(argv=None):
    parser = Parser(
        description="Derives the stored pieces and the masks of src/run/run_schedule.h "
                    "from the line the program prints and the stored text it reduces.",
        epilog="Without --write or --check the constants and the reduction's figures are "
               "printed. The figures depend on the stored text alone; --write puts them into "
               "tests/fixtures/message_run.txt, where the tests read them.")
    parser.add_argument("--line", type=os.fsencode, default=LINE, metavar="TEXT",
                        help="the line to print: at most 31 bytes, each from 32 to 126 "
                             "(default: %r)" % LINE.decode())
    parser.add_argument("--stored", type=os.fsencode, default=STORED, metavar="TEXT",
                        help="the stored text: exactly 32 bytes, each from 32 to 126, whose "
                             "reduction ends (default: %r)" % STORED.decode())
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--write", action="store_true",
                      help="rewrite the constants in src/run/run_schedule.h, the defaults "
                           "of this script, tests/fixtures/message_line.txt and "
                           "tests/fixtures/message_run.txt, all or none")
    mode.add_argument("--check", action="store_true",
                      help="exit 1 when the constants in src/run/run_schedule.h, the "
                           "line in tests/fixtures/message_line.txt or the figures in "
                           "tests/fixtures/message_run.txt do not follow from --line "
                           "and --stored, or when temporary files of a --write that has "
                           "not finished lie beside them")
    args = parser.parse_args(argv)
    try:
        pieces, masks, passes, waits = derive(args.line, args.stored)
        if args.check:
            left = strays([SOURCE, FIXTURE, RUN_FIXTURE, SCRIPT])
            if left:
                raise Refusal("temporary files of a --write that has not finished: %s; "
                              "run --write, which removes them"
                              % ", ".join(shown(name) for name in left))
            if source_constants(read(SOURCE)) != (pieces, masks):
                raise Refusal("the constants in %s differ from the ones derived from the line %r "
                              "and the stored text %r; run --write"
                              % (shown(SOURCE), args.line.decode(), args.stored.decode()))
            if read(FIXTURE) != fixture_text(args.line):
                raise Refusal("%s does not hold the line %r; run --write"
                              % (shown(FIXTURE), args.line.decode()))
            if read(RUN_FIXTURE) != run_fixture_text(args.stored, passes, waits):
                raise Refusal("%s does not hold the reduction of the stored text %r; run --write"
                              % (shown(RUN_FIXTURE), args.stored.decode()))
            return 0
        if args.write:
            write_files([(SOURCE, lambda t: rewrite_source(t, pieces, masks, passes)),
                         (FIXTURE, lambda t: fixture_text(args.line)),
                         (RUN_FIXTURE, lambda t: run_fixture_text(args.stored, passes, waits)),
                         (SCRIPT, lambda t: rewrite_script(t, args.line, args.stored))])
    except Refusal as refusal:
        print("make_message.py: " + str(refusal), file=sys.stderr)
        return 1
    try:
        print("stored pieces:", ", ".join("0x%08X" % p for p in pieces))
        print("masks:        ", ", ".join("0x%016X" % m for m in masks))
        print("passes:       ", passes)
        print("first waits:  ", waits[:2])
        print("last wait:    ", waits[-1])
        total = sum(waits)
        print("wait total:   ", "%d = %d * 2^64 + %d" % (total, total >> 64, total & M64))
        sys.stdout.flush()
    except OSError as error:
        # Standard output goes to nothing from here, so that the flush at exit
        # does not fail a second time.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        print("make_message.py: write error: " + reason(error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
