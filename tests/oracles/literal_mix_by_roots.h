// The root mixer as first written: it rounds the root of every number drawn
// and steps upwards by one while the root still rounds to the target. The
// oracle for the window search, which must consume the same draws and leave
// the same block and return value, and the benchmarks' baseline.
#pragma once

#include <bit>
#include <cstdint>

#include "mixers/mixers.h"
#include "mixers/mixers_internal.h"
#include "numeric/numeric.h"

using namespace quillobrantix;

inline bool literal_mix_by_roots_bounded(WordBlock& b, DrawSource draws,
                                         std::uint64_t max_attempts) {
  seed_root_block(b);
  std::uint64_t attempts_left = max_attempts;
  for (;;) {
    b.w[1] = static_cast<std::uint64_t>(quad_sqrt(static_cast<QuadValue>(b.w[1])) - 1.0);
    if (b.w[1] == 0) return true;
    b.w[0] = static_cast<std::uint64_t>(quad_sqrt(static_cast<QuadValue>(b.w[0])));
    const long target = static_cast<long>(b.w[2] >> 48);
    std::uint64_t n = 0;
    do {
      if (max_attempts != kNoAttemptBound) {
        if (attempts_left == 0) return false;
        --attempts_left;
      }
      n = draw_search_number(draws);
    } while (round_root(n) != target);
    do {
      ++n;
    } while (round_root(n) == target);
    b.w[2] = n * b.w[2];
    const double root3 = static_cast<double>(quad_sqrt(static_cast<QuadValue>(b.w[3])));
    b.w[3] ^= std::bit_cast<std::uint64_t>(root3);
  }
}
