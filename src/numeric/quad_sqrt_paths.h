// The two ways quad_sqrt computes its operation sequence, and the estimate
// both start from.
#pragma once

#include <cstdint>

#include "numeric/unpacked_quad.h"
#include "quillobrantix/common.h"

// Returns: magic - (b >> 1) modulo 2^128, the shift arithmetic (the sign bit
// is copied): the pattern of the first estimate of 1/sqrt(x) for the pattern b
// of x. Halving the pattern halves the biased exponent, and subtracting from
// the constant negates it. Done on unsigned words: a signed 128-bit
// subtraction would overflow for negative inputs.
constexpr QuadBits estimate_inverse_root(QuadBits b) {
  // The constant's exponent field is that of 1/sqrt(1) = 1 plus half of it:
  // 0x5FFE = 24574 = 16383 + 16383 / 2 (rounded down); the fraction is tuned.
  constexpr QuadBits magic{0x9CD9F02E504FCFBF, 0x5FFE6EB50C7B537A};
  static_assert((magic.hi >> 48) == 16383 + 16383 / 2);
  constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
  const QuadBits shifted{(b.lo >> 1) | (b.hi << 63), (b.hi >> 1) | (b.hi & sign_bit)};
  const std::uint64_t borrow = magic.lo < shifted.lo ? 1 : 0;
  return QuadBits{magic.lo - shifted.lo, magic.hi - shifted.hi - borrow};
}

// Returns: the sequence computed with the binary128 operators (the compiler's
// soft-float calls), for every input: zero, subnormals, negative values,
// infinity and NaN included.
QuadValue quad_sqrt_by_operators(QuadValue x);

// Returns: true, with *root set to the bits quad_sqrt_by_operators(x) gives,
// when x is positive and normal with an exponent field of 2 or more and every
// value of the sequence stays positive and normal (which the range of its
// values keeps true for all such x); false, with *root untouched, otherwise.
// Every operation runs on unpacked significands in integer code.
bool quad_sqrt_by_integers(QuadValue x, QuadValue* root);
