#include <math.h>

#include <cstdint>
#include <limits>

#include "mixers/mixers_internal.h"

// The quotient and the product must round to a 64-bit significand: a word
// converts exactly, and (2^64 - 2) / (2^64 - 1) stays below 1 (in double it
// rounds to 1 and the result would be one larger).
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit extended type");

namespace quillobrantix {

std::uint64_t scale_ratio(std::uint64_t x, std::uint64_t y) {
  const long double ex = static_cast<long double>(x);
  const long double ey = static_cast<long double>(y);
  const long double lo = fminl(ex, ey);
  const long double hi = fmaxl(ex, ey);
  if (hi == 0.0L) {
    // 0/0 is NaN, and converting a NaN to an integer is undefined in C++. The
    // x87 unit stores its "integer indefinite" for it, the word with only the
    // sign bit set; keep that value.
    return std::uint64_t{1} << 63;
  }
  // lo <= hi, so the product lies in [0, 999999999] and converts in range.
  const long double t = (lo / hi) * 999999999.0L;
  return static_cast<std::uint64_t>(t);
}

}  // namespace quillobrantix
