// quad_sqrt's operation sequence in integer code: the same rounded binary128
// operations in the same order, on significands kept unpacked from one
// operation to the next (unpacked_quad.h), for the inputs where every value of
// the sequence is positive and normal.
//
// For x from 2^-16381 (exponent field 2) to the largest finite value, y0 and
// y1 lie within a factor 2 of 1/sqrt(x), p near 0.5, and r, q, the quotients,
// sums and halves within a factor 4 of sqrt(x): every value between 2^-8195
// and 2^8195, far inside the normal range. The range is checked all the same,
// so that the integer code never has to be trusted with a value the
// operators would round as a subnormal or an overflow.
#include <bit>
#include <cstdint>

#include "numeric/quad_sqrt_paths.h"
#include "numeric/unpacked_quad.h"

namespace {

// Returns: 1 if the value is outside the normal range, else 0: a word, so that
// the checks of the whole sequence combine without a branch each.
constexpr unsigned leaves_range(UnpackedQuad v) { return unpacked_in_normal_range(v) ? 0 : 1; }

}  // namespace

bool quad_sqrt_by_integers(QuadValue x, QuadValue* root) {
  const QuadBits xb = std::bit_cast<QuadBits>(x);
  // The sign and the exponent field: positive, 2 to 0x7FFE. Exponent 1 is left
  // out, as its half is subnormal.
  const std::uint64_t field = xb.hi >> 48;
  if (field - 2 > 0x7FFE - 2) return false;

  const QuadBits y0b = estimate_inverse_root(xb);
  const std::uint64_t y0_field = y0b.hi >> 48;
  if (y0_field - 1 > 0x7FFE - 1) return false;

  const UnpackedQuad three_halves{QuadSignificand{3} << 111, 0};
  const UnpackedQuad one{QuadSignificand{1} << 112, 0};
  const UnpackedQuad ux = unpack_quad(xb);
  const UnpackedQuad y0 = unpack_quad(y0b);

  const UnpackedQuad hx = halve_unpacked(ux);
  const UnpackedQuad hx_y0 = multiply_unpacked(hx, y0);
  const UnpackedQuad p = multiply_unpacked(hx_y0, y0);
  // 1.5 - p needs p < 1.5; p < 1 is what the estimate gives.
  unsigned unsafe = leaves_range(hx_y0) | leaves_range(p) | (p.exponent >= 0 ? 1U : 0U);
  const UnpackedQuad y1 = multiply_unpacked(subtract_unpacked(three_halves, p), y0);

  const UnpackedQuad r = divide_unpacked(one, y1);
  const UnpackedQuad q = multiply_unpacked(y1, ux);
  const UnpackedQuad sum1 = add_unpacked(r, q);
  const UnpackedQuad s1 = halve_unpacked(sum1);

  const UnpackedQuad quotient2 = divide_unpacked(ux, s1);
  const UnpackedQuad sum2 = add_unpacked(quotient2, s1);
  const UnpackedQuad s2 = halve_unpacked(sum2);

  const UnpackedQuad quotient3 = divide_unpacked(ux, s2);
  const UnpackedQuad sum3 = add_unpacked(quotient3, s2);
  const UnpackedQuad s3 = halve_unpacked(sum3);

  // The difference 1.5 - p lies between 0.5 and 1.5 once p is below 1; a
  // halving's input is in range when its output is.
  unsafe |= leaves_range(hx) | leaves_range(y1) | leaves_range(r) | leaves_range(q) |
            leaves_range(s1) | leaves_range(quotient2) | leaves_range(s2) |
            leaves_range(quotient3) | leaves_range(s3);
  if (unsafe) return false;
  *root = std::bit_cast<QuadValue>(pack_quad(s3));
  return true;
}
