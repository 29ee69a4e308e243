// Returns: true when the root mixer ran to its end, false when the bound on
// search attempts (summed over the call) ran out first.
// Precondition: none. Every conversion of a root to an integer below is in
// range: roots of words lie in [0, 2^32), and w1 is at least 1 where its root
// is taken, so the root minus one is not below about -2^-80.
#include <bit>
#include <cstdint>

#include "mixers/mixers.h"
#include "numeric/numeric.h"

bool mix_by_roots_bounded(WordBlock& b, DrawSource draws, std::uint64_t max_attempts) {
  seed_root_block(b);
  std::uint64_t attempts_left = max_attempts;
  for (;;) {
    b.w[1] = static_cast<std::uint64_t>(quad_sqrt(static_cast<QuadValue>(b.w[1])) - 1.0);
    if (b.w[1] == 0) {
      return true;
    }
    b.w[0] = static_cast<std::uint64_t>(quad_sqrt(static_cast<QuadValue>(b.w[0])));

    // The top 16 bits of w2: a search number hits when its root rounds to it.
    const long target = static_cast<long>(b.w[2] >> 48);
    std::uint64_t n = 0;
    do {
      if (max_attempts != kNoAttemptBound) {
        if (attempts_left == 0) {
          return false;
        }
        --attempts_left;
      }
      n = draw_search_number(draws);
    } while (round_root(n) != target);

    // The rounded root does not decrease as n grows, so this ends at the
    // smallest n rounding to target + 1, whichever hit the search found. A hit
    // is near target^2 < 2^32, so n + 1 never wraps.
    do {
      ++n;
    } while (round_root(n) == target);

    b.w[2] = n * b.w[2];
    const double root3 = static_cast<double>(quad_sqrt(static_cast<QuadValue>(b.w[3])));
    b.w[3] ^= std::bit_cast<std::uint64_t>(root3);
  }
}
