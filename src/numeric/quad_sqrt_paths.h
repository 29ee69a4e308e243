// The two ways quad_sqrt computes its operation sequence, and the estimate
// both start from.
#pragma once

#include <cstdint>

#include "numeric/unpacked_quad.h"
#include "quillobrantix/common.h"

namespace quillobrantix {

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
// computed without the operators, for x of the kinds whose steps leave the
// normal range in a way worked out once: +0 and -0; negative x above -0.125
// (exponent field at most 0x3FFB, subnormals included) whose estimate y0 is
// normal, which are those above about -0.0583; positive subnormals and
// values with exponent field 1, but for the smallest subnormal, whose half
// rounds to 0 (the integer sequence from that half on); finite x <= -1
// (-inf); +inf and -inf (the default NaN, sign set); NaN (x quieted). False,
// with *root untouched, for every other x: the smallest subnormal, positive
// x from exponent field 2 up, negative x from about -0.0583 down to -1
// (excluded).
bool quad_sqrt_outside_normals(QuadValue x, QuadValue* root);

// Every value of the sequence, in its order: y0 = the estimate, hx = x / 2,
// p = hx * y0 * y0, y1 = (1.5 - p) * y0, r = 1 / y1, q = y1 * x,
// s1 = (r + q) / 2, s2 = (x / s1 + s1) / 2, s3 = (x / s2 + s2) / 2.
struct QuadSqrtSteps {
  UnpackedQuad y0, hx, hx_y0, p, difference, y1, r, q, sum1, s1, quotient2, sum2, s2, quotient3,
      sum3, s3;
};

// Returns: true, with *steps set to every value of the sequence, when x is
// positive and normal with an exponent field of 2 or more and every value
// stays positive and normal (which the range of the values keeps true for all
// such x); false otherwise, with *steps unspecified. Every operation runs on
// unpacked significands in integer code and gives the bits the binary128
// operation gives.
bool quad_sqrt_steps_by_integers(QuadValue x, QuadSqrtSteps* steps);

// Returns: true, with *root set to s3, the bits quad_sqrt_by_operators(x)
// gives, where quad_sqrt_steps_by_integers is true; false, with *root
// untouched, otherwise.
bool quad_sqrt_by_integers(QuadValue x, QuadValue* root);

}  // namespace quillobrantix
