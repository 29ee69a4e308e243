// Block mixers: long in-place transformations of a WordBlock. Nothing on the
// program's run calls them; they are carried as callable routines.
#pragma once

#include <cstdint>

// By its installed path, which the build tree provides too (cmake/routines.cmake).
#include "quillobrantix/common.h"

namespace quillobrantix {

// ---------------------------------------------------------------------------
// The ratio and bit-count mixer.

// Transforms the block in place through 100000000 passes of
// mix_by_ratio_pass, pass i = 0, 1, 2, ... writing w[i mod 4] (so the last
// pass writes w[3]).
QUILLOBRANTIX_API void mix_by_ratio(WordBlock& b);

// One pass of mix_by_ratio, the pass with index i (only i mod 4 matters):
//   t   = trunc((min(w[0], w[1]) / max(w[0], w[1])) * 999999999), the words
//         converted, divided and multiplied in x87 extended precision (64-bit
//         significand), so a value in [0, 999999999]; 2^63 when both words
//         are 0, the value the x87 unit gives for the 0/0 quotient;
//   off = ((pc2 + pc3) << 20) + ((lz2 + tz2 + lz3 + tz3) << 10), from the
//         population counts pc, leading-zero counts lz and trailing-zero
//         counts tz of w[2] and w[3] (a zero word counts 64 of each);
//   d   = p3 - p2 + 2 in {1, 2, 3}, p the parity (1 for an odd population
//         count) of w[2] and w[3];
//   w[i mod 4] = complement_product(t, off + t / d), that is
//         ~(t * (off + t / d)) modulo 2^64.
// Every word is read as it stands before the pass; only w[i mod 4] changes.
QUILLOBRANTIX_API void mix_by_ratio_pass(WordBlock& b, std::uint64_t i);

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

// Same as mix_by_roots_bounded(b, kRandomDraws, kNoAttemptBound). With those
// draws a search attempt succeeds with a chance near 2^-47, so the call
// practically never returns.
QUILLOBRANTIX_API void mix_by_roots(WordBlock& b);

// Seeds the block and runs the root turns, drawing from draws.
// Seeding: with u = the 32-bit piece at bytes 12-15 (the high half of w[1]),
// w[0] = 0xDEFEA7EDCA7FACE5 + u, w[1] = (w[0] >> 32) + 0xDEFECA7EFA57F00D and
// w[2] = 0xDEFE2AFA7BA57A2D; w[3] is left as it was. With root(v) =
// quad_sqrt(v) and round(n) = lroundf(float(root(n))) for n read as signed,
// each turn then
//   1. sets w[1] = trunc(root(w[1]) - 1) and ends the call if that is 0;
//   2. sets w[0] = trunc(root(w[0]));
//   3. takes search numbers n until round(n) == w[2] >> 48 (the target), each
//      from four draws r1..r4, in that order: the 32-bit sum (r2 << 16) + r1
//      sign-extended, plus (r3 << 32) + (r4 << 48), all wrapping;
//   4. steps n upwards by one at least once, until round(n) != the target;
//   5. sets w[2] = n * w[2] and w[3] ^= the bit pattern of double(root(w[3])).
// The multiplier of step 5 is the least n that rounds to the target plus
// one, whatever the draws: a completed call leaves w[0] = 3, w[1] = 0 and
// w[2] = 0x07D75EF183400448 after five turns (targets 57086, 57999, 30501,
// 36809 and 7762), and w[3] folded five times.
// Returns: true when the call ran to its end; false when the searches of the
// call together used up max_attempts attempts (four draws each) before their
// last hit, leaving the turn it stopped in half done (w[1] and w[0] hold that
// turn's roots, w[1] non-zero; w[2] and w[3] what the turns before it made).
// kNoAttemptBound means no bound. A source whose function is
// draw_from_random, whatever its context, is random() itself: its draws are
// taken from random() directly, the same draws in the same order.
QUILLOBRANTIX_API bool mix_by_roots_bounded(WordBlock& b, DrawSource draws,
                                            std::uint64_t max_attempts);

}  // namespace quillobrantix
