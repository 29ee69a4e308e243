// The two operands one pass of the ratio mixer hands to complement_product,
// shared by the pass and by the benchmark that records them from a real
// block. Not a public interface.
#pragma once

#include <bit>
#include <cstdint>

#include "mixers/mixers.h"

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
