// The window rests on the rounded root never decreasing as n grows from 0,
// and on a negative n never rounding to a 16-bit value; the ends are found
// with round_root itself, so they are those of the literal search.
#include <cstdint>

#include "mixers/mixers_internal.h"

namespace quillobrantix {

namespace {

// Numbers from here on have roots above 92681, which round beyond every
// target plus one, so each search below ends inside [0, kSearchEnd].
constexpr std::uint64_t kSearchEnd = std::uint64_t{1} << 33;

// Returns: the least n in (below, above] with round_root(n) >= k.
// Precondition: below < above, round_root(below) < k <= round_root(above).
std::uint64_t bisect_rounding(std::uint64_t below, std::uint64_t above, long k) {
  while (above - below > 1) {
    const std::uint64_t mid = below + (above - below) / 2;
    if (round_root(mid) >= k) {
      above = mid;
    } else {
      below = mid;
    }
  }
  return above;
}

// Returns: the least n >= 0 with round_root(n) >= k.
// Precondition: 0 <= k <= 65536.
std::uint64_t least_rounding_to(long k) {
  if (round_root(0) >= k) {
    return 0;
  }
  // The root reaches k - 1/2 at n = (k - 1/2)^2 = k^2 - k + 1/4. The float
  // conversion moves the root at which lroundf steps by at most half a float
  // ulp, 2^-24 of it, which moves n by at most 2^-23 (k - 1/2)^2 < k^2 / 2^23;
  // quad_sqrt's error of 2^-80 moves it by less than 2^-46. A margin of
  // k^2 / 2^22 + 2 therefore brackets the step with room to spare, and the
  // bracket is checked: if it fails to hold, the whole range is searched.
  const auto uk = static_cast<std::uint64_t>(k);
  const std::uint64_t centre = uk * uk - uk;
  const std::uint64_t margin = ((uk * uk) >> 22) + 2;
  const std::uint64_t below = centre > margin ? centre - margin : 0;
  const std::uint64_t above = centre + margin;
  if (round_root(below) < k && round_root(above) >= k) {
    return bisect_rounding(below, above, k);
  }
  return bisect_rounding(0, kSearchEnd, k);
}

}  // namespace

RootWindow find_root_window(long target) {
  const std::uint64_t lo = least_rounding_to(target);
  const std::uint64_t end = least_rounding_to(target + 1);
  // Both ends lie in [0, 2^33], so they are the same read as signed.
  return RootWindow{static_cast<std::int64_t>(lo), static_cast<std::int64_t>(end - 1)};
}

}  // namespace quillobrantix
