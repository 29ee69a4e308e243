// Each turn finds once, by bisection with round_root, the window [lo, hi] of
// numbers whose root rounds to the target (find_root_window); an attempt then
// hits when its number read as signed lies in the window, and the step
// upwards ends at hi + 1. This is exact because the rounded root never
// decreases as n grows and a negative n never hits, so the window is
// precisely the set the search accepts and hi + 1 is where stepping by one
// from any hit stops: the same hits, draws and multiplier as rounding the
// root of every number tried. Every conversion of a root to an integer below
// is in range: roots of words lie in [0, 2^32), and w1 is at least 1 where
// its root is taken, so the root minus one is not below about -2^-80.
#include <stdlib.h>

#include <bit>
#include <cstdint>

#include "mixers/mixers.h"
#include "mixers/mixers_internal.h"
#include "numeric/numeric.h"

namespace quillobrantix {

namespace {

// The default draws, recognised by their function: random() is called here
// directly. An attempt is little more than its four draws, so whatever runs
// per draw besides random() (the source's indirect call, draw_from_random's
// own call behind it) shows in its time.
struct RandomDraw {
  long operator()() const { return random(); }
};

// Any other source, through its function.
struct SourceDraw {
  DrawSource source;
  long operator()() const { return source.next(source.context); }
};

// Makes attempts until one hits the window or attempts_left of them are
// made, lowering attempts_left by the number made; returns true on a hit.
// A hit is lo <= n <= hi with n read as signed: since lo >= 0, that is one
// unsigned comparison of n - lo (a negative n wraps far above the span).
// Kept out of line, so that the call without a bound runs the very code a
// bounded call runs (and its benchmark times).
template <typename Draw>
[[gnu::noinline]] bool search_window(const RootWindow& window, Draw draw,
                                     std::uint64_t& attempts_left) {
  const auto lo = static_cast<std::uint64_t>(window.lo);
  const auto span = static_cast<std::uint64_t>(window.hi - window.lo);
  for (std::uint64_t left = attempts_left; left != 0;) {
    --left;
    // One statement per draw: the four calls are sequenced r1 to r4.
    const long r1 = draw();
    const long r2 = draw();
    const long r3 = draw();
    const long r4 = draw();
    if (search_number_of(r1, r2, r3, r4) - lo <= span) {
      attempts_left = left;
      return true;
    }
  }
  attempts_left = 0;
  return false;
}

template <bool Bounded, typename Draw>
bool run_root_turns(WordBlock& b, Draw draw, std::uint64_t max_attempts) {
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
    if constexpr (Bounded) {
      if (!search_window(window, draw, attempts_left)) {
        return false;
      }
    } else {
      // Without a bound the same search runs in stretches of 2^64 - 1
      // attempts, one after another.
      std::uint64_t stretch = 0;
      do {
        stretch = kNoAttemptBound;
      } while (!search_window(window, draw, stretch));
    }

    // Stepping upwards by one from any hit stops at the first number past the
    // window: hi + 1, which rounds to the target plus one.
    const auto step_end = static_cast<std::uint64_t>(window.hi + 1);
    b.w[2] = step_end * b.w[2];
    const double root3 = static_cast<double>(quad_sqrt(static_cast<QuadValue>(b.w[3])));
    b.w[3] ^= std::bit_cast<std::uint64_t>(root3);
  }
}

}  // namespace

bool mix_by_roots_bounded(WordBlock& b, DrawSource draws, std::uint64_t max_attempts) {
  // draw_from_random ignores its context, so any source with that function
  // is random() itself.
  const bool from_random = draws.next == &draw_from_random;
  if (max_attempts == kNoAttemptBound) {
    return from_random ? run_root_turns<false>(b, RandomDraw{}, max_attempts)
                       : run_root_turns<false>(b, SourceDraw{draws}, max_attempts);
  }
  return from_random ? run_root_turns<true>(b, RandomDraw{}, max_attempts)
                     : run_root_turns<true>(b, SourceDraw{draws}, max_attempts);
}

}  // namespace quillobrantix
