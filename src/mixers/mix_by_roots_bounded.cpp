// Returns: true when the root mixer ran to its end, false when the bound on
// search attempts (summed over the call) ran out first.
// Precondition: none. The search and the step upwards work on the target's
// window (find_root_window), which gives the same hits, draws and multiplier
// as rounding the root of every number tried. Every conversion of a root to
// an integer below is in range: roots of words lie in [0, 2^32), and w1 is at
// least 1 where its root is taken, so the root minus one is not below about
// -2^-80.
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

    // The top 16 bits of w2: a search number hits when its root rounds to it,
    // that is when it lies in the target's window.
    const RootWindow window = find_root_window(static_cast<long>(b.w[2] >> 48));
    for (;;) {
      if (max_attempts != kNoAttemptBound) {
        if (attempts_left == 0) {
          return false;
        }
        --attempts_left;
      }
      const auto n = static_cast<std::int64_t>(draw_search_number(draws));
      if (n >= window.lo && n <= window.hi) {
        break;
      }
    }

    // Stepping upwards by one from any hit stops at the first number past the
    // window: hi + 1, which rounds to the target plus one.
    const auto step_end = static_cast<std::uint64_t>(window.hi + 1);
    b.w[2] = step_end * b.w[2];
    const double root3 = static_cast<double>(quad_sqrt(static_cast<QuadValue>(b.w[3])));
    b.w[3] ^= std::bit_cast<std::uint64_t>(root3);
  }
}
