// quad_sqrt's operation sequence for the inputs whose steps leave the normal
// range, worked out once for each kind: the operators would give the same
// bits, one soft-float call after another.
#include <bit>
#include <cstdint>

#include "numeric/quad_sqrt_paths.h"
#include "numeric/quad_sqrt_sequence.h"
#include "numeric/unpacked_quad.h"

namespace quillobrantix {

namespace {

using u64 = std::uint64_t;

constexpr u64 kSignBit = u64{1} << 63;
constexpr u64 kQuietBit = u64{1} << 47;  // the fraction's leading bit, in the high word
constexpr u64 kFieldOfInfinity = 0x7FFF;

constexpr u64 exponent_field(QuadBits b) { return (b.hi >> 48) & 0x7FFF; }

// Returns: s3 for an x whose product p = hx * y0 * y0 rounds to a zero, with
// *root set, where y0 is normal and so are the values below; false otherwise.
// Then 1.5 - p = 1.5, y1 = 1.5 * y0, r = 1 / y1; q = y1 * x and the two
// quotients x / s1 and x / s2 are zero or so far below the other operand of
// their sums that each sum rounds to that operand (the bounds are where the
// callers are); so s1 = r / 2, s2 = s1 / 2 and s3 = r / 8.
bool scaled_reciprocal(QuadBits xb, QuadValue* root) {
  const QuadBits y0 = estimate_inverse_root(xb);
  const u64 y0_field = exponent_field(y0);
  if (y0_field - 1 > 0x7FFE - 1) return false;
  const UnpackedQuad y1 =
      multiply_unpacked(kUnpackedThreeHalves, unpack_quad(QuadBits{y0.lo, y0.hi & ~kSignBit}));
  const UnpackedQuad r = divide_unpacked(kUnpackedOne, y1);
  const UnpackedQuad s3{r.significand, r.exponent - 3};
  if (!unpacked_in_normal_range(y1) || !unpacked_in_normal_range(s3)) return false;
  QuadBits b = pack_quad(s3);
  b.hi |= y0.hi & kSignBit;  // y1, r and s3 take y0's sign
  *root = std::bit_cast<QuadValue>(b);
  return true;
}

// Returns: n * 2^-16494 (the smallest subnormal's value) unpacked.
// Precondition: 0 < n < 2^113.
constexpr UnpackedQuad unpack_scaled(QuadSignificand n) {
  const int top = 127 - unpacked_quad_detail::count_leading_zeros(n);
  return UnpackedQuad{n << (112 - top), top - 16494};
}

// Returns: s3 for a positive subnormal x or one with exponent field 1, with
// *root set, by the integer sequence from its half on; false for the one x
// whose half rounds to 0 (the smallest subnormal), or where a value leaves
// the normal range. x is m * 2^-16494 for the fraction m, with the leading
// bit at field 1, so its half, a subnormal, is m / 2 rounded to the nearest
// integer, ties to even, times the same; y0 lies near 2^8191.5 and every
// later value is normal.
bool positive_below_normal(QuadBits xb, QuadValue* root) {
  const QuadSignificand fraction = (QuadSignificand{xb.hi & ((u64{1} << 48) - 1)} << 64) | xb.lo;
  const QuadSignificand m =
      exponent_field(xb) == 1 ? fraction | (QuadSignificand{1} << 112) : fraction;
  const QuadSignificand half = (m >> 1) + (m & (m >> 1) & 1);
  if (half == 0) return false;
  const QuadBits y0 = estimate_inverse_root(xb);
  if (exponent_field(y0) - 1 > 0x7FFE - 1) return false;
  QuadSqrtSteps v;
  v.y0 = unpack_quad(y0);
  v.hx = unpack_scaled(half);
  if (!run_quad_sqrt_steps(unpack_scaled(m), v)) return false;
  *root = std::bit_cast<QuadValue>(pack_quad(v.s3));
  return true;
}

}  // namespace

bool quad_sqrt_outside_normals(QuadValue x, QuadValue* root) {
  const QuadBits xb = std::bit_cast<QuadBits>(x);
  const u64 field = exponent_field(xb);
  const bool negative = (xb.hi & kSignBit) != 0;
  const bool zero = field == 0 && (xb.hi << 16) == 0 && xb.lo == 0;

  if (field == kFieldOfInfinity) {
    if ((xb.hi << 16) == 0 && xb.lo == 0) {
      // +inf: p = +inf, y1 = (1.5 - inf) * y0 = -inf, s1 = -inf, and
      // x / s1 = inf / -inf. -inf: q = y1 * x = -inf and x / s1 = -inf / -inf.
      // Either way the invalid operation's default NaN, sign set, runs
      // through the rest.
      *root =
          std::bit_cast<QuadValue>(QuadBits{0, kSignBit | (kFieldOfInfinity << 48) | kQuietBit});
    } else {
      // y0 is finite for every NaN pattern, so hx = x * 0.5 is the first NaN,
      // x quieted, and every later operation carries it.
      *root = std::bit_cast<QuadValue>(QuadBits{xb.lo, xb.hi | kQuietBit});
    }
    return true;
  }

  if (negative && field >= 0x3FFF) {
    // x <= -1: the shift puts the sign bit into the estimate's exponent
    // field, and y0 comes out positive, at least 2^8191 (its field 0x9FFE
    // minus half of x's, at least 0x5FFE). |hx * y0 * y0| is then at least
    // 2^32762 and overflows: p = -inf, y1 = +inf, r = +0, q = y1 * x = -inf,
    // s1 = -inf, x / s1 = +0, and s2 and s3 stay -inf.
    *root = std::bit_cast<QuadValue>(QuadBits{0, kSignBit | (kFieldOfInfinity << 48)});
    return true;
  }

  // x = +0 or -0: hx, hx * y0 and p are zeros, q = y1 * x and both quotients
  // are +0. Negative x above -0.125 (field at most 0x3FFB, subnormals
  // included): y0 is negative with a field of at most 0x1FFE minus half of
  // x's, so |hx * y0| < 2^-16385 and |p| < 2^-24577, which rounds to -0;
  // q and the quotients are positive, below 2^-8192, against |r| of at least
  // 2^8191 and |s1|, |s2| of at least 2^8189. From about -0.0583 (field
  // 0x3FFA with a fraction above 0.8649) y0's field is 0, and
  // scaled_reciprocal leaves x to the operators.
  if (zero || (negative && field <= 0x3FFB)) return scaled_reciprocal(xb, root);
  if (!negative && field <= 1) return positive_below_normal(xb, root);
  return false;
}

}  // namespace quillobrantix
