// Returns: the search number built from the next four draws, as a pattern.
// Precondition: none; draws of any value wrap rather than overflow.
#include <cstdint>

#include "mixers/mixers.h"

std::uint64_t draw_search_number(DrawSource draws) {
  // The draws are taken one by one, in order r1, r2, r3, r4.
  const long r1 = draws.next(draws.context);
  const long r2 = draws.next(draws.context);
  const long r3 = draws.next(draws.context);
  const long r4 = draws.next(draws.context);

  // (r2 << 16) + r1 overflows a signed 32-bit int as soon as r2 >= 2^15, so
  // the sum is formed in uint32_t and only then read as signed and widened.
  const std::uint32_t low32 =
      (static_cast<std::uint32_t>(r2) << 16) + static_cast<std::uint32_t>(r1);
  const std::int64_t lowpart = static_cast<std::int32_t>(low32);

  return static_cast<std::uint64_t>(lowpart) + (static_cast<std::uint64_t>(r3) << 32) +
         (static_cast<std::uint64_t>(r4) << 48);
}
