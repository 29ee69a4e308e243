// One pass of the ratio mixer written plainly from its steps: the extended
// ratio through fminl and fmaxl, the bit counts, the offset and divisor, and
// the plain recursion for the complement product. The benchmarks' baseline
// for mix_by_ratio_pass.
#pragma once

#include <math.h>

#include <bit>
#include <cstdint>

#include "mixers/mixers.h"
#include "plain_complement_product.h"

using namespace quillobrantix;

// Counts the plain recursion's calls into count (see plain_complement_product).
template <typename Count>
void plain_mix_by_ratio_pass(WordBlock& b, std::uint64_t i, Count& count) {
  using u64 = std::uint64_t;
  const long double x = static_cast<long double>(b.w[0]);
  const long double y = static_cast<long double>(b.w[1]);
  const long double lo = fminl(x, y);
  const long double hi = fmaxl(x, y);
  // 0 / 0: the x87 unit's integer indefinite, as scale_ratio keeps it.
  const u64 t = hi == 0.0L ? u64{1} << 63 : static_cast<u64>((lo / hi) * 999999999.0L);

  const u64 w2 = b.w[2];
  const u64 w3 = b.w[3];
  const int pc2 = std::popcount(w2);
  const int pc3 = std::popcount(w3);
  const int lz2 = std::countl_zero(w2);
  const int tz2 = std::countr_zero(w2);
  const int lz3 = std::countl_zero(w3);
  const int tz3 = std::countr_zero(w3);
  const std::int32_t off32 = ((pc2 + pc3) << 20) + ((lz2 + tz2 + lz3 + tz3) << 10);
  const u64 off = static_cast<u64>(static_cast<std::int64_t>(off32));
  const u64 d = static_cast<u64>((pc3 & 1) - (pc2 & 1) + 2);
  const u64 u = off + t / d;

  b.w[i % 4] = plain_complement_product(t, u, count);
}
