// The ratio mixer's full run of 100000000 passes. Slow: each pass makes one
// complement product by recursive splitting.
#include <gtest/gtest.h>

#include <cstdint>

#include "mixers/mixers.h"

using namespace quillobrantix;

namespace {

TEST(MixByRatio, FullRunEndsOnTheKnownBlock) {
  // Expected block: the one the plain transcription of the pass reaches from
  // this start, plain_mix_by_ratio_pass of tests/oracles/plain_ratio_pass.h
  // run for i = 0 to 99999999 (with the plain recursion some 100 s, which is
  // why this test does not run it too).
  constexpr std::uint64_t kOnes = ~std::uint64_t{0};
  WordBlock b{{1, 2, kOnes, kOnes}};
  mix_by_ratio(b);
  EXPECT_EQ(b.w[0], 0xfa5156c35170b93fu);
  EXPECT_EQ(b.w[1], 0xfa6520799a1d1f39u);
  EXPECT_EQ(b.w[2], 0xfa50a182c9057a5bu);
  EXPECT_EQ(b.w[3], 0xf8137f884d1d2d77u);
}

}  // namespace
