// quad_sqrt's operation sequence on binary128 values: one rounded operation a
// line, in a fixed order with fixed operand order (a halving is the
// multiplication by 0.5, done on the exponent where that is exact); callers
// depend on the exact bits, so no step may be merged, reordered or contracted
// (the build passes -ffp-contract=off, and binary128 has no fused operation on
// x86-64 anyway).
#include <bit>
#include <cstdint>

#include "numeric/quad_sqrt_paths.h"

namespace quillobrantix {

namespace {

static_assert(sizeof(QuadBits) == sizeof(QuadValue));

// Returns: v * 0.5, bit for bit. For a biased exponent from 2 to 0x7FFE the
// product is a normal number with the same significand, so it is exact and is
// the pattern with the exponent field one lower (the multiplication is a
// library call, this a subtraction). Zero, subnormals, the smallest normals
// (exponent 1, whose half is subnormal and may round), infinity and NaN take
// the real multiplication.
QuadValue halve(QuadValue v) {
  constexpr std::uint64_t exponent_one = std::uint64_t{1} << 48;
  QuadBits b = std::bit_cast<QuadBits>(v);
  const std::uint64_t exponent = (b.hi >> 48) & 0x7FFF;
  if (exponent >= 2 && exponent < 0x7FFF) {
    b.hi -= exponent_one;
    return std::bit_cast<QuadValue>(b);
  }
  const QuadValue half = 0.5;
  return v * half;
}

}  // namespace

QuadValue quad_sqrt_by_operators(QuadValue x) {
  const QuadValue three_halves = 1.5;
  const QuadValue one = 1.0;

  // |y0 * sqrt(x) - 1| < 2^-4.8 for positive normal x.
  const QuadValue y0 = std::bit_cast<QuadValue>(estimate_inverse_root(std::bit_cast<QuadBits>(x)));

  // Newton step on 1/sqrt(x): error e becomes about 1.5 e^2, below 2^-9.1.
  const QuadValue hx = halve(x);
  const QuadValue p = (hx * y0) * y0;
  const QuadValue y1 = (three_halves - p) * y0;

  // Mean of 1/y1 and y1 * x, both near sqrt(x): error about e^2 / 2, below
  // 2^-19.3, and never below the root (the arithmetic mean exceeds the
  // geometric one).
  const QuadValue r = one / y1;
  const QuadValue q = y1 * x;
  const QuadValue s1 = halve(r + q);

  // Heron steps, each taking e to about e^2 / 2: below 2^-39.6, then 2^-80.2.
  const QuadValue s2 = halve(x / s1 + s1);
  const QuadValue s3 = halve(x / s2 + s2);
  return s3;
}

}  // namespace quillobrantix
