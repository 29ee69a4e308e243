// Block mixers: long in-place transformations of a WordBlock. Nothing on the
// program's run calls them; they are carried as callable routines.
#pragma once

#include <cstdint>

// By its installed path, which the build tree provides too (cmake/routines.cmake).
#include "quillobrantix/common.h"

// ---------------------------------------------------------------------------
// The ratio and bit-count mixer.

// Transforms the block through 100000000 passes of mix_by_ratio_pass, pass
// i = 0, 1, 2, ... writing word i mod 4 (the last pass writes w3).
QUILLOBRANTIX_API void mix_by_ratio(WordBlock& b);

// One pass: t = scale_ratio(w0, w1); from the population counts, zero counts
// and parities of w2 and w3 an offset off and a divisor d in {1, 2, 3};
// then w[i mod 4] = ~(t * (off + t / d)) through complement_product. Every
// word is read as it stands before the pass; only w[i mod 4] changes.
QUILLOBRANTIX_API void mix_by_ratio_pass(WordBlock& b, std::uint64_t i);

// Returns: trunc((min(x, y) / max(x, y)) * 999999999) with x and y, the
// quotient and the product in x87 extended precision (64-bit significand),
// so a value in [0, 999999999]; 2^63 when x = y = 0, the value the x87 unit
// gives for the 0/0 quotient.
QUILLOBRANTIX_API std::uint64_t scale_ratio(std::uint64_t x, std::uint64_t y);

// ---------------------------------------------------------------------------
// The root-search mixer.

// A source of pseudo-random draws: each call next(context) returns one draw,
// a value in [0, 2^31) as random() gives. Other values are taken modulo 2^64
// and do no harm.
struct DrawSource {
  long (*next)(void* context);
  void* context;
};

// Returns: random(). The C library's sequence, never seeded here.
QUILLOBRANTIX_API long draw_from_random(void* unused_context);

// The draws mix_by_roots uses: random() in its default sequence.
inline constexpr DrawSource kRandomDraws{&draw_from_random, nullptr};

// As a bound on search attempts: no bound at all.
inline constexpr std::uint64_t kNoAttemptBound = UINT64_MAX;

// Seeds the block from the high half of w1 (bytes 12-15) on entry and runs the
// root loop, drawing from random() without a bound. With those draws a search
// attempt succeeds with a chance near 2^-47, so the call practically never
// returns. Same as mix_by_roots_bounded(b, kRandomDraws, kNoAttemptBound).
QUILLOBRANTIX_API void mix_by_roots(WordBlock& b);

// Returns: true when the call ran to its end, false when the searches of the
// call together used up max_attempts attempts (four draws each) before their
// last hit; kNoAttemptBound means no bound.
// Each turn finds once, by bisection with round_root, the window [lo, hi] of
// numbers whose root rounds to the target; an attempt then hits when its number
// read as signed lies in the window, and the step upwards ends at hi + 1. This
// is exact because the rounded root never decreases as n grows and a negative
// n never hits, so the window is precisely the set the search accepts and
// hi + 1 is where stepping by one from any hit stops.
// A completed call leaves w0 = 3, w1 = 0, w2 = 0x07D75EF183400448 whatever the
// draws were, and w3 folded five times with the double pattern of its root.
// An incomplete call leaves the turn it stopped in half done: w1 and w0 hold
// that turn's roots (w1 non-zero), w2 and w3 what the turns before it made.
QUILLOBRANTIX_API bool mix_by_roots_bounded(WordBlock& b, DrawSource draws,
                                            std::uint64_t max_attempts);

// The opening of mix_by_roots: with u the 32-bit piece at bytes 12-15,
// w0 = 0xDEFEA7EDCA7FACE5 + u, w1 = (w0 >> 32) + 0xDEFECA7EFA57F00D and
// w2 = 0xDEFE2AFA7BA57A2D; w3 is left as it was.
QUILLOBRANTIX_API void seed_root_block(WordBlock& b);

// Returns: the search number from the next four draws r1..r4, as a 64-bit
// pattern (the search reads it as signed): the 32-bit sum (r2 << 16) + r1
// sign-extended, plus (r3 << 32) + (r4 << 48), all wrapping.
QUILLOBRANTIX_API std::uint64_t draw_search_number(DrawSource draws);

// Returns: lroundf(float(quad_sqrt(n))) with the pattern n read as signed.
// Negative n gives a value outside [0, 65535] (the root is -infinity).
QUILLOBRANTIX_API long round_root(std::uint64_t n);

// The search numbers whose root rounds to one target: lo <= n <= hi, n read
// as signed. Both ends lie in [0, 2^33).
struct RootWindow {
  std::int64_t lo;
  std::int64_t hi;
};

// Returns: the window of the n with round_root(n) == target, so hi + 1 is the
// least n rounding to target + 1; found by bisection with round_root, about 30
// calls of it.
// Precondition: 0 <= target <= 65535.
QUILLOBRANTIX_API RootWindow find_root_window(long target);
