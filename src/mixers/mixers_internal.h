// The mixers' own parts: the steps mix_by_ratio_pass and mix_by_roots_bounded
// are made of, shared by their sources, the tests and the benchmarks. Not
// installed: a user of the library has mixers.h alone.
#pragma once

#include <bit>
#include <cstdint>

#include "mixers/mixers.h"

namespace quillobrantix {

// ---------------------------------------------------------------------------
// The ratio mixer's pass.

// Returns: trunc((min(x, y) / max(x, y)) * 999999999) with x and y, the
// quotient and the product in x87 extended precision (64-bit significand),
// so a value in [0, 999999999]; 2^63 when x = y = 0, the value the x87 unit
// gives for the 0/0 quotient.
std::uint64_t scale_ratio(std::uint64_t x, std::uint64_t y);

// The two operands one pass hands to complement_product.
struct RatioPassOperands {
  std::uint64_t t;  // the scaled ratio of w0 and w1
  std::uint64_t u;  // the offset plus t over the divisor
};

// Returns: t = scale_ratio(w0, w1) and u = off + t / d, with the offset off
// and the divisor d in {1, 2, 3} from the bit counts of w2 and w3.
inline RatioPassOperands ratio_pass_operands(const WordBlock& b) {
  const std::uint64_t t = scale_ratio(b.w[0], b.w[1]);

  // std::countl_zero and std::countr_zero of 0 are 64, so a zero word needs
  // no case of its own.
  const std::uint64_t w2 = b.w[2];
  const std::uint64_t w3 = b.w[3];
  const int pc2 = std::popcount(w2);
  const int pc3 = std::popcount(w3);
  const int zeros =
      std::countl_zero(w2) + std::countr_zero(w2) + std::countl_zero(w3) + std::countr_zero(w3);

  // The offset is a 32-bit sum widened with its sign. With counts of at most
  // 64 it stays below 2^28: (128 << 20) + (256 << 10) cannot overflow, and
  // it is never negative.
  const std::int32_t off32 = ((pc2 + pc3) << 20) + (zeros << 10);
  const std::uint64_t off = static_cast<std::uint64_t>(static_cast<std::int64_t>(off32));

  // Parities 0 or 1, so d is 1, 2 or 3.
  const std::uint64_t d = static_cast<std::uint64_t>((pc3 & 1) - (pc2 & 1) + 2);
  return RatioPassOperands{t, off + t / d};
}

// ---------------------------------------------------------------------------
// The root mixer's steps.

// The opening of mix_by_roots: with u the 32-bit piece at bytes 12-15,
// w0 = 0xDEFEA7EDCA7FACE5 + u, w1 = (w0 >> 32) + 0xDEFECA7EFA57F00D and
// w2 = 0xDEFE2AFA7BA57A2D; w3 is left as it was.
void seed_root_block(WordBlock& b);

// Returns: the 32-bit sum (r2 << 16) + r1 sign-extended, plus (r3 << 32) +
// (r4 << 48), all wrapping, as a 64-bit pattern. Draws of any value wrap
// rather than overflow.
inline std::uint64_t search_number_of(long r1, long r2, long r3, long r4) {
  // (r2 << 16) + r1 overflows a signed 32-bit int as soon as r2 >= 2^15, so
  // the sum is formed in uint32_t and only then read as signed and widened.
  const std::uint32_t low32 =
      (static_cast<std::uint32_t>(r2) << 16) + static_cast<std::uint32_t>(r1);
  const std::int64_t lowpart = static_cast<std::int32_t>(low32);

  return static_cast<std::uint64_t>(lowpart) + (static_cast<std::uint64_t>(r3) << 32) +
         (static_cast<std::uint64_t>(r4) << 48);
}

// Returns: the search number from the next four draws r1..r4, taken in that
// order (search_number_of), as a 64-bit pattern (the search reads it as
// signed).
std::uint64_t draw_search_number(DrawSource draws);

// Returns: lroundf(float(quad_sqrt(n))) with the pattern n read as signed.
// Negative n gives a value outside [0, 65535] (the root is -infinity).
long round_root(std::uint64_t n);

// The search numbers whose root rounds to one target: lo <= n <= hi, n read
// as signed. Both ends lie in [0, 2^33).
struct RootWindow {
  std::int64_t lo;
  std::int64_t hi;
};

// Returns: the window of the n with round_root(n) == target, so that for
// every 64-bit pattern n, round_root(n) == target exactly when lo <= n <= hi
// with n read as signed, and hi + 1 is the least n rounding to target + 1.
// Found by bisection with round_root, about 30 calls of it, so the ends are
// those of a search that rounds the root of every number.
// Precondition: 0 <= target <= 65535.
RootWindow find_root_window(long target);

}  // namespace quillobrantix
