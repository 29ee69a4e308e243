/*
 * Feeds each pass the block its predecessor left; 25000000 passes write each word.
 */
#include <cstdint>

#include "mixers/mixers.h"

namespace quillobrantix {

void mix_by_ratio(WordBlock& b) {
  constexpr std::uint64_t kPasses = 100000000;
  for (std::uint64_t i = 0; i < kPasses; ++i) {
    mix_by_ratio_pass(b, i);
  }
}

}  // namespace quillobrantix
