#!/usr/bin/env python3
"""Rows for scale_ratio's test where the order of its two rounded steps
matters: the quotient of the smaller word by the larger first, then the
product with 999999999, each rounded to nearest (ties to even) to the x87
extended type's 64-bit significand, then truncated; against the product
first, then the quotient. Exact rational arithmetic (fractions), no floating
point, so that the rows owe nothing to the code under test.

Usage: scale_ratio_rows.py   (prints C++ rows {x, y, quotient first, product first})
"""

from fractions import Fraction
import math

SCALE = 999999999


def round64(r):
    """r > 0 rounded to the nearest value with a 64-bit significand, ties to even."""
    if r == 0:
        return r
    e = math.floor(math.log2(r))
    # Settle e exactly: 2^e <= r < 2^(e+1).
    while Fraction(2) ** e > r:
        e -= 1
    while Fraction(2) ** (e + 1) <= r:
        e += 1
    unit = Fraction(2) ** (e - 63)  # the significand's last place
    scaled = r / unit
    whole = math.floor(scaled)
    rest = scaled - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return whole * unit


def quotient_first(x, y):
    lo, hi = min(x, y), max(x, y)
    return math.floor(round64(round64(Fraction(lo, hi)) * SCALE))


def product_first(x, y):
    lo, hi = min(x, y), max(x, y)
    return math.floor(round64(round64(Fraction(lo * SCALE)) / hi))


if __name__ == "__main__":
    rows = [(1, SCALE)]
    differing = [k for k in range(1, 20000) if quotient_first(k, SCALE) != product_first(k, SCALE)]
    rows += [(k, SCALE) for k in differing[1:4]]
    big = (1 << 64) - 1
    rows += [(x, big) for x in range(3, 100000, 997)
             if quotient_first(x, big) != product_first(x, big)][:2]
    for x, y in rows:
        print("{%d, %d, %d},  // the product first gives %d" % (x, y, quotient_first(x, y),
                                                               product_first(x, y)))
    print("# differing among k < 20000 with y = 999999999:", len(differing))
