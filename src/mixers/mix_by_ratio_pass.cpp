// One pass of the ratio mixer: w[i mod 4] = ~(t * (off + t / d)).
// Precondition: none (every i is valid; only i mod 4 matters).
#include <bit>
#include <cstdint>

#include "mixers/mixers.h"
#include "numeric/numeric.h"

void mix_by_ratio_pass(WordBlock& b, std::uint64_t i) {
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
  const std::uint64_t u = off + t / d;

  b.w[i % 4] = complement_product(t, u);
}
