#!/usr/bin/env python3
"""Derives the message block's constants from its line, and writes or checks them.

The program holds its message line only in masked form: 32 bytes of printable
stored text, placed into the block as eight 32-bit little-endian constants, and
four 64-bit masks. At run time the block is reduced by converge_block and then
XORed with the masks; what results is the line. This script models the
reduction with Python's exact integers (independently of the C++ code) and
derives the constants of src/run/message_block.cpp from the line and the
stored text.

The LINE and STORED below are the ones the program carries. --write puts new
ones into both the C++ source and this script, so --check (which the tests
run) keeps the two from drifting apart.

Usage: python3 tools/make_message.py [--line TEXT] [--stored TEXT] [--write | --check]

  --line TEXT    the line to print: at most 31 bytes, each from 32 to 126
  --stored TEXT  the stored text: exactly 32 bytes, each from 32 to 126, whose
                 reduction ends
  --write        rewrite the constants in src/run/message_block.cpp (and the
                 defaults here); then update tests/run/expected_run.h to match
  --check        exit 1 when the source's constants differ from the derived ones

Without --write or --check it prints the constants and the reduction's figures.
A line or stored text that cannot work is refused with a one-line error and
exit status 1, and nothing is written.
"""

import argparse
import os
import pathlib
import re
import struct
import sys

LINE = b"Thank you for your patience."
STORED = b"Quillobrantix keeps its secrets."

M64 = (1 << 64) - 1
MAX_PASSES = 65
SCRIPT = pathlib.Path(__file__).resolve()
SOURCE = SCRIPT.parent.parent / "src" / "run" / "message_block.cpp"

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
    """Returns (pieces, masks, passes, first waits) for the line and stored text."""
    check_inputs(line, stored)
    pieces = list(struct.unpack("<8I", stored))
    reduced, passes, waits = converge(struct.unpack("<4Q", stored))
    line_words = struct.unpack("<4Q", line.ljust(32, b"\0"))
    masks = [r ^ l for r, l in zip(reduced, line_words)]
    return pieces, masks, passes, waits[:2]


def pieces_body(pieces):
    rows = [", ".join("0x%08X" % p for p in pieces[k:k + 4]) + "," for k in (0, 4)]
    return "\n".join("    " + row for row in rows)


def masks_body(masks):
    return "\n".join("    0x%016X," % m for m in masks)


def source_constants(text):
    """Returns (pieces, masks) as written in the C++ source."""
    found = PIECES.search(text), MASKS.search(text)
    if not all(found):
        raise Refusal("cannot find stored_pieces[8] and masks[4] in %s" % SOURCE)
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


def main():
    parser = argparse.ArgumentParser(description="Derives the message block's constants.")
    parser.add_argument("--line", type=os.fsencode, default=LINE)
    parser.add_argument("--stored", type=os.fsencode, default=STORED)
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    args = parser.parse_args()
    try:
        pieces, masks, passes, first_waits = derive(args.line, args.stored)
        if args.check:
            if source_constants(SOURCE.read_text()) != (pieces, masks):
                raise Refusal("the constants in %s differ from the ones derived from the line %r "
                              "and the stored text %r; run --write"
                              % (SOURCE, args.line.decode(), args.stored.decode()))
            return 0
        if args.write:
            # Both texts are made in full before either file is touched.
            source = rewrite_source(SOURCE.read_text(), pieces, masks, passes)
            script = rewrite_script(SCRIPT.read_text(), args.line, args.stored)
            SOURCE.write_text(source)
            SCRIPT.write_text(script)
    except Refusal as refusal:
        print("make_message.py: " + str(refusal), file=sys.stderr)
        return 1
    print("stored pieces:", ", ".join("0x%08X" % p for p in pieces))
    print("masks:        ", ", ".join("0x%016X" % m for m in masks))
    print("passes:       ", passes)
    print("first waits:  ", first_waits)
    return 0


if __name__ == "__main__":
    sys.exit(main())
