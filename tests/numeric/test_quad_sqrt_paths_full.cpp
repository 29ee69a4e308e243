// quad_sqrt's integer path against the landed form of the routine on
// 1.25 * 10^7 inputs of every kind (quad_sqrt_sample.h), a quarter of a
// million of each family per part.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "quad_sqrt_sample.h"

namespace {

using namespace quad_sqrt_sample;

class QuadSqrtPathsFull : public ::testing::TestWithParam<int> {};

TEST_P(QuadSqrtPathsFull, IntegerPathGivesTheLandedBits) {
  std::mt19937_64 rng(0x5A3F1E10 + static_cast<u64>(GetParam()));
  for (u64 i = 0; i < 1250000; ++i) ASSERT_TRUE(paths_agree(sample_input(i, rng))) << "input " << i;
}

INSTANTIATE_TEST_SUITE_P(TenParts, QuadSqrtPathsFull, ::testing::Range(0, 10));

}  // namespace
