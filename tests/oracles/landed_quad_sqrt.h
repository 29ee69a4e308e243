// quad_sqrt as it first landed, with its four multiplications by 0.5: the
// oracle for the exponent-field halvings (which must leave every bit as it
// was) and the benchmarks' baseline. Kept out of line, as the shipped routine
// is in another translation unit.
#pragma once

#include <bit>
#include <cstdint>

#include "common/common.h"

using namespace quillobrantix;

[[gnu::noinline]] inline QuadValue landed_quad_sqrt(QuadValue x) {
  using u64 = std::uint64_t;
  struct Pattern {
    u64 lo, hi;
  };
  const QuadValue half = 0.5;
  const QuadValue three_halves = 1.5;
  const QuadValue one = 1.0;
  const Pattern px = std::bit_cast<Pattern>(x);
  const Pattern shifted{(px.lo >> 1) | (px.hi << 63), (px.hi >> 1) | (px.hi & (u64{1} << 63))};
  const Pattern magic{0x9CD9F02E504FCFBF, 0x5FFE6EB50C7B537A};
  const u64 borrow = magic.lo < shifted.lo ? 1 : 0;
  const QuadValue y0 =
      std::bit_cast<QuadValue>(Pattern{magic.lo - shifted.lo, magic.hi - shifted.hi - borrow});
  const QuadValue hx = x * half;
  const QuadValue p = (hx * y0) * y0;
  const QuadValue y1 = (three_halves - p) * y0;
  const QuadValue r = one / y1;
  const QuadValue q = y1 * x;
  const QuadValue s1 = (r + q) * half;
  const QuadValue s2 = (x / s1 + s1) * half;
  const QuadValue s3 = (x / s2 + s2) * half;
  return s3;
}
