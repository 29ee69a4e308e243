// For n >= 0 the root is below 2^31.5 and rounds in range; for n < 0 the
// root is -infinity, and lroundf's result for it is unspecified (glibc gives
// LONG_MIN) but never a 16-bit value, which is all callers rely on.
#include <math.h>

#include <cstdint>

#include "mixers/mixers_internal.h"
#include "numeric/numeric.h"

namespace quillobrantix {

long round_root(std::uint64_t n) {
  const QuadValue x = static_cast<QuadValue>(static_cast<std::int64_t>(n));
  return lroundf(static_cast<float>(quad_sqrt(x)));
}

}  // namespace quillobrantix
