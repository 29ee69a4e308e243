// quad_sqrt: binary128 square root from a magic-constant estimate of 1/sqrt(x)
// refined by one Newton step and two Heron steps.
//
// Every line below is one binary128 operation rounded to nearest, in a fixed
// order with fixed operand order (a halving is the multiplication by 0.5, done
// on the exponent where that is exact); callers depend on the exact bits, so no
// step may be merged, reordered or contracted (the build passes -ffp-contract=off,
// and binary128 has no fused operation on x86-64 anyway).
#include <bit>
#include <cstdint>

#include "numeric/numeric.h"

namespace {

// The value's 128-bit pattern as two words, the low word first in memory.
struct QuadPattern {
  std::uint64_t lo;
  std::uint64_t hi;
};
static_assert(sizeof(QuadPattern) == sizeof(QuadValue));
static_assert(std::endian::native == std::endian::little,
              "the low word of a binary128 pattern must come first in memory");

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// The biased exponent field: bits 48 to 62 of the high word.
constexpr int kExponentShift = 48;
constexpr std::uint64_t kExponentOne = std::uint64_t{1} << kExponentShift;
// All ones in the field: infinity and NaN.
constexpr std::uint64_t kExponentMask = 0x7FFF;

// 1/sqrt(x) ~ 2^(-e/2): halving the pattern halves the biased exponent, and
// subtracting from a constant negates it. The constant is 3/2 * bias (the
// exponent field of 1/sqrt(1) = 1 plus half of it) with a tuned fraction:
// exponent field 0x5FFE = 24574 = 16383 + 16383 / 2 (rounded down).
constexpr QuadPattern kMagic{0x9CD9F02E504FCFBF, 0x5FFE6EB50C7B537A};
static_assert((kMagic.hi >> 48) == 16383 + 16383 / 2);

// Returns: magic - (pattern >> 1) with an arithmetic shift, modulo 2^128.
// Done on unsigned words: a signed 128-bit subtraction would overflow for
// negative inputs.
QuadPattern estimate_pattern(QuadPattern p) {
  const QuadPattern shifted{(p.lo >> 1) | (p.hi << 63), (p.hi >> 1) | (p.hi & kSignBit)};
  const std::uint64_t borrow = kMagic.lo < shifted.lo ? 1 : 0;
  return QuadPattern{kMagic.lo - shifted.lo, kMagic.hi - shifted.hi - borrow};
}

// Returns: v * 0.5, bit for bit. For a biased exponent from 2 to 0x7FFE the
// product is a normal number with the same significand, so it is exact and is
// the pattern with the exponent field one lower (the multiplication is a
// library call, this a subtraction). Zero, subnormals, the smallest normals
// (exponent 1, whose half is subnormal and may round), infinity and NaN take
// the real multiplication.
QuadValue halve(QuadValue v) {
  QuadPattern p = std::bit_cast<QuadPattern>(v);
  const std::uint64_t exponent = (p.hi >> kExponentShift) & kExponentMask;
  if (exponent >= 2 && exponent < kExponentMask) {
    p.hi -= kExponentOne;
    return std::bit_cast<QuadValue>(p);
  }
  const QuadValue half = 0.5;
  return v * half;
}

}  // namespace

QuadValue quad_sqrt(QuadValue x) {
  const QuadValue three_halves = 1.5;
  const QuadValue one = 1.0;

  // |y0 * sqrt(x) - 1| < 2^-4.8 for positive normal x.
  const QuadValue y0 = std::bit_cast<QuadValue>(estimate_pattern(std::bit_cast<QuadPattern>(x)));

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
