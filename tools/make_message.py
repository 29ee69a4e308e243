#!/usr/bin/env python3
"""Computes the stored text pieces and the four masks of the message block.

The program holds its message line only in masked form: 32 bytes of printable
stored text, placed into the block as eight 32-bit little-endian constants, and
four 64-bit masks. At run time the block is reduced by converge_block and then
XORed with the masks; what results is the line. This script models the
reduction with Python's exact integers (independently of the C++ code), so
changing the line or the stored text is a matter of editing the two strings
below and pasting the printed constants into src/run/message_block.cpp.

Usage: python3 tools/make_message.py
"""

import struct

LINE = b"Thank you for your patience."
STORED = b"Quillobrantix keeps its secrets."

M64 = (1 << 64) - 1
MAX_PASSES = 65


def signed(v):
    v &= M64
    return v - (1 << 64) if v >> 63 else v


def converge(w):
    """Returns the reduced words, the pass count and the busy-wait lengths."""
    w = list(w)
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
    raise SystemExit("the stored text does not converge within %d passes" % MAX_PASSES)


def main():
    assert len(STORED) == 32 and all(32 <= ch <= 126 for ch in STORED)
    assert len(LINE) <= 31 and 0 not in LINE
    pieces = struct.unpack("<8I", STORED)
    words = struct.unpack("<4Q", STORED)
    reduced, passes, waits = converge(words)
    line_words = struct.unpack("<4Q", LINE.ljust(32, b"\0"))
    masks = [r ^ l for r, l in zip(reduced, line_words)]
    print("stored pieces:", ", ".join("0x%08X" % p for p in pieces))
    print("masks:        ", ", ".join("0x%016X" % m for m in masks))
    print("passes:       ", passes)
    print("common value:  0x%016X" % reduced[0])
    print("first waits:  ", waits[:2])


if __name__ == "__main__":
    main()
