#!/usr/bin/env python3
"""Reference bit patterns for quad_sqrt, from exact rational arithmetic.

Every binary128 operation of the routine is replayed here as an exact
rational result followed by one rounding to nearest, ties to even, onto the
binary128 grid (subnormals and overflow to infinity included). Nothing here
shares code or arithmetic with the C++ build, so the patterns it prints are an
independent check of the operation sequence.

Usage: python3 quad_sqrt_reference.py [--first-rows | --check TEST_SOURCE]

Prints, in the row format of kBitCases in test_quad_sqrt.cpp, the rows that
follow its "From quad_sqrt_reference.py" line, ready to paste. With
--first-rows it prints instead the table's first rows, 0 to 2^64, which came
before the others (all but -1, whose steps overflow, which this model does
not follow; the table works that row out beside it). With --check it reads
the table from TEST_SOURCE and exits 1, naming each row that differs, unless
the table begins with the first rows and holds the others, in order, right
after that line and up to its end; CTest runs it so.
"""
from fractions import Fraction
import random
import re
import sys

PREC = 113                  # significand bits, the hidden one included
EMIN = -16382               # exponent of the smallest normal
EMAX = 16383
BIAS = 16383
MAGIC = 0x5FFE6EB50C7B537A9CD9F02E504FCFBF
MASK128 = (1 << 128) - 1
INF = "inf"


def decode(pattern):
    sign = -1 if pattern >> 127 else 1
    exp = (pattern >> 112) & 0x7FFF
    frac = pattern & ((1 << 112) - 1)
    if exp == 0x7FFF:
        raise ValueError("infinity or NaN input not modelled")
    if exp == 0:
        return sign * Fraction(frac, 1 << (112 - EMIN))
    return sign * Fraction((1 << 112) | frac) * Fraction(2) ** (exp - BIAS - 112)


def round_to_quad(v):
    """Rounds an exact rational to the nearest binary128 value, ties to even.
    Returns a Fraction, or (sign, INF) on overflow."""
    if v == 0:
        return Fraction(0)
    sign = -1 if v < 0 else 1
    a = abs(v)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1                      # now 2^e <= a < 2^(e+1)
    q = max(e, EMIN) - (PREC - 1)   # weight of the last significand bit
    scaled = a / Fraction(2) ** q
    n = scaled.numerator // scaled.denominator
    rem = scaled - n
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and n % 2 == 1):
        n += 1
    r = n * Fraction(2) ** q
    if r >= Fraction(2) ** (EMAX + 1):
        return (sign, INF)
    return sign * r


def encode(v):
    if isinstance(v, tuple):
        return (0x8000 << 112 if v[0] < 0 else 0) | (0x7FFF << 112)
    if v == 0:
        return 0
    sign = 1 << 127 if v < 0 else 0
    a = abs(v)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    if e < EMIN:
        frac = a / Fraction(2) ** (EMIN - 112)
        assert frac.denominator == 1
        return sign | frac.numerator
    sig = a / Fraction(2) ** (e - 112)
    assert sig.denominator == 1
    return sign | ((e + BIAS) << 112) | (sig.numerator - (1 << 112))


def mul(x, y): return round_to_quad(x * y)
def div(x, y): return round_to_quad(x / y)
def add(x, y): return round_to_quad(x + y)
def sub(x, y): return round_to_quad(x - y)


def reference(pattern):
    x = decode(pattern)
    # Arithmetic shift right by one of the two's-complement pattern.
    shifted = (pattern >> 1) | (pattern & (1 << 127))
    y0 = decode((MAGIC - shifted) & MASK128)
    half, three_halves, one = Fraction(1, 2), Fraction(3, 2), Fraction(1)
    hx = mul(x, half)
    p = mul(mul(hx, y0), y0)
    y1 = mul(sub(three_halves, p), y0)
    r = div(one, y1)
    q = mul(y1, x)
    s1 = mul(add(r, q), half)
    s2 = mul(add(div(x, s1), s1), half)
    s3 = mul(add(div(x, s2), s2), half)
    for v in (hx, p, y1, r, q, s1, s2, s3):
        if isinstance(v, tuple):
            raise ValueError("overflow: outside what this model handles")
    return encode(s3)


def row(pattern, note):
    out = reference(pattern)
    return '    {0x%016x, 0x%016x, 0x%016x, 0x%016x, "%s"},' % (
        pattern >> 64, pattern & ((1 << 64) - 1), out >> 64, out & ((1 << 64) - 1), note)


FIRST_ROWS = [
    (0, "0"),
    (0x3FFF << 112, "1"),
    (0x4000 << 112, "2"),
    (0x4002_2000 << 96, "9"),
    (0x403F << 112, "2^64"),
]


def first_cases():
    return FIRST_ROWS


def other_cases():
    cases = [
        (0x4001 << 112, "4"),
        (0x3FFE << 112, "0.5"),
        (0x4000_8000 << 96, "3"),
        (0x0001 << 112, "smallest normal"),
        (1, "smallest subnormal"),
        ((1 << 112) - 1, "largest subnormal"),
        ((0x7FFE << 112) | ((1 << 112) - 1), "largest finite"),
        (0x3FFF_0000_0000_0000_0000_0000_0000_0001, "1 + ulp"),
        (0x3FFE_FFFF_FFFF_FFFF_FFFF_FFFF_FFFF_FFFF, "1 - ulp/2"),
        # Shifted right by one, these low words meet the magic's low word
        # 0x9CD9F02E504FCFBF: one below it, equal to it (twice), one above it.
        ((1 << 64) | 0x39B3E05CA09F9F7C, "subnormal, magic - 1"),
        ((1 << 64) | 0x39B3E05CA09F9F7E, "subnormal, = magic"),
        ((1 << 64) | 0x39B3E05CA09F9F7F, "subnormal, = magic"),
        ((1 << 64) | 0x39B3E05CA09F9F80, "subnormal, magic + 1"),
        (0x3F7A503AC6D3F48F_39B3E05CA09F9F7F, "normal, = magic"),
        (0x40399BF886E17FE9_39B3E05CA09F9F7F, "normal, = magic"),
        (0x8000000000000001_39B3E05CA09F9F7E, "negative subnormal, = magic"),
        (0x8001000000000001_39B3E05CA09F9F7E, "negative normal, = magic"),
    ]
    # Random normal values, always the same ones: the seed is fixed.
    rng = random.Random(20261220)
    for _ in range(24):
        exp = rng.randrange(1, 0x7FFF)
        cases.append(((exp << 112) | rng.getrandbits(112), "random"))
    return cases


# A row of the table as the formatter leaves it: four hex words and a note,
# possibly wrapped before the note.
ROW = re.compile(r'\{\s*(0x[0-9a-fA-F]+),\s*(0x[0-9a-fA-F]+),\s*(0x[0-9a-fA-F]+),'
                 r'\s*(0x[0-9a-fA-F]+),\s*"([^"]*)"\s*\}')


def table_rows(text):
    """Returns the rows of kBitCases before and after the line that marks
    this script's rows, each (x, result, note), or None if the table or the
    line is missing."""
    start = text.find("kBitCases[] = {")
    if start < 0:
        return None
    end = text.find("\n};", start)
    mark = text.find("// From quad_sqrt_reference.py.", start)
    if end < 0 or mark < 0 or mark > end:
        return None

    def rows(chunk):
        return [((int(m[1], 16) << 64) | int(m[2], 16), (int(m[3], 16) << 64) | int(m[4], 16),
                 m[5]) for m in ROW.finditer(chunk)]
    return rows(text[start:mark]), rows(text[mark:end])


def check(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        print("quad_sqrt_reference.py: %s: %s" % (path, e.strerror), file=sys.stderr)
        return 1
    found = table_rows(text)
    if found is None:
        print("quad_sqrt_reference.py: %s: no kBitCases table with a line "
              "\"// From quad_sqrt_reference.py.\"" % path, file=sys.stderr)
        return 1
    before, after = found
    bad = 0
    wanted = [(first_cases(), before[:len(FIRST_ROWS)], "first rows"),
              (other_cases(), after, "rows after the line")]
    for cases, rows, where in wanted:
        expect = [(p, reference(p), note) for p, note in cases]
        if len(rows) != len(expect):
            print("quad_sqrt_reference.py: %s: %d %s, %d wanted"
                  % (path, len(rows), where, len(expect)), file=sys.stderr)
            bad += 1
        for k, (got, want) in enumerate(zip(rows, expect)):
            if got != want:
                print("quad_sqrt_reference.py: %s: %s, row %d (%s): table has\n"
                      "  x %#034x -> %#034x\n  the model gives\n  x %#034x -> %#034x"
                      % (path, where, k + 1, want[2], got[0], got[1], want[0], want[1]),
                      file=sys.stderr)
                bad += 1
    return 1 if bad else 0


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--check":
        sys.exit(check(args[1]))
    if args == ["--first-rows"]:
        cases = first_cases()
    elif args:
        print("usage: quad_sqrt_reference.py [--first-rows | --check TEST_SOURCE]",
              file=sys.stderr)
        sys.exit(2)
    else:
        cases = other_cases()
    for pattern, note in cases:
        print(row(pattern, note))


if __name__ == "__main__":
    main()
