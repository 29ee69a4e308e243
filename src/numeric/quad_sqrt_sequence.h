// quad_sqrt's operation sequence in integer code: the same rounded binary128
// operations in the same order, on significands kept unpacked from one
// operation to the next (unpacked_quad.h), for the inputs where every value of
// the sequence is positive and normal. Inlined into quad_sqrt itself, so that
// no call or stored record stands between its values, and into the entries
// of quad_sqrt_by_integers.cpp.
//
// For x from 2^-16381 (exponent field 2) to the largest finite value, hx =
// x / 2 is normal, y0 and y1 lie within a factor 2 of 1/sqrt(x), p near 0.5,
// and r, q, the quotients, sums and halves within a factor 4 of sqrt(x), all
// between 2^-8195 and 2^8195, far inside the normal range. The range
// is checked all the same, so that the integer code never has to be trusted
// with a value the operators would round as a subnormal or an overflow.
#pragma once

#include <cstdint>

#include "numeric/quad_sqrt_paths.h"
#include "numeric/unpacked_quad.h"

namespace quillobrantix {

// The sequence's constants 1 and 1.5, unpacked.
constexpr UnpackedQuad kUnpackedOne{QuadSignificand{1} << 112, 0};
constexpr UnpackedQuad kUnpackedThreeHalves{QuadSignificand{3} << 111, 0};

namespace quad_sqrt_sequence_detail {

// Returns: 1 if the value is outside the normal range, else 0: a word, so that
// the checks of the whole sequence combine without a branch each.
[[gnu::always_inline]] constexpr unsigned leaves_range(UnpackedQuad v) {
  return unpacked_in_normal_range(v) ? 0 : 1;
}

}  // namespace quad_sqrt_sequence_detail

// Returns: true, with v set from hx * y0 to s3, when each of those values is
// normal and p is below 1; false otherwise. Precondition: v.y0 is the
// estimate of x, v.hx is x * 0.5 as binary128 rounds it, and the significands
// of x, v.y0 and v.hx lie in [2^112, 2^113); x and v.hx may lie below the
// normal range, as the operations take any exponent.
[[gnu::always_inline]] inline bool run_quad_sqrt_steps(UnpackedQuad x, QuadSqrtSteps& v) {
  using quad_sqrt_sequence_detail::leaves_range;

  v.hx_y0 = multiply_unpacked(v.hx, v.y0);
  v.p = multiply_unpacked(v.hx_y0, v.y0);
  // 1.5 - p needs p < 1.5; p < 1 is what the estimate gives.
  unsigned unsafe = leaves_range(v.hx_y0) | leaves_range(v.p) | (v.p.exponent >= 0 ? 1U : 0U);
  v.difference = subtract_unpacked(kUnpackedThreeHalves, v.p);
  v.y1 = multiply_unpacked(v.difference, v.y0);

  v.r = divide_unpacked(kUnpackedOne, v.y1);
  v.q = multiply_unpacked(v.y1, x);
  v.sum1 = add_unpacked(v.r, v.q);
  v.s1 = halve_unpacked(v.sum1);

  v.quotient2 = divide_unpacked(x, v.s1);
  v.sum2 = add_unpacked(v.quotient2, v.s1);
  v.s2 = halve_unpacked(v.sum2);

  v.quotient3 = divide_unpacked(x, v.s2);
  v.sum3 = add_unpacked(v.quotient3, v.s2);
  v.s3 = halve_unpacked(v.sum3);

  // The difference lies between 0.5 and 1.5 once p is below 1; a halving's
  // input is in range when its output is.
  unsafe |= leaves_range(v.y1) | leaves_range(v.r) | leaves_range(v.q) | leaves_range(v.s1) |
            leaves_range(v.quotient2) | leaves_range(v.s2) | leaves_range(v.quotient3) |
            leaves_range(v.s3);
  return unsafe == 0;
}

// Returns: what quad_sqrt_steps_by_integers returns, with v set as it sets
// *steps.
[[gnu::always_inline]] inline bool run_quad_sqrt_sequence(QuadBits xb, QuadSqrtSteps& v) {
  using quad_sqrt_sequence_detail::leaves_range;
  // The sign and the exponent field: positive, 2 to 0x7FFE. Exponent 1 is left
  // out, as its half is subnormal.
  const std::uint64_t field = xb.hi >> 48;
  if (field - 2 > 0x7FFE - 2) return false;

  const QuadBits y0b = estimate_inverse_root(xb);
  const std::uint64_t y0_field = y0b.hi >> 48;
  if (y0_field - 1 > 0x7FFE - 1) return false;

  const UnpackedQuad x = unpack_quad(xb);
  v.y0 = unpack_quad(y0b);
  v.hx = halve_unpacked(x);
  return run_quad_sqrt_steps(x, v) && leaves_range(v.hx) == 0;
}

}  // namespace quillobrantix
