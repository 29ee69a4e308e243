// quad_sqrt's integer path against the landed form of the routine
// (tests/oracles, every operation a soft-float call) on a sample of every kind
// of input; the full-length comparison is test_quad_sqrt_paths_full.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "quad_sqrt_sample.h"

namespace {

using namespace quad_sqrt_sample;

TEST(QuadSqrtPaths, IntegerPathGivesTheLandedBitsOnASample) {
  std::mt19937_64 rng(0x5A3F1E01);
  for (u64 i = 0; i < 250000; ++i) ASSERT_TRUE(paths_agree(sample_input(i, rng))) << "input " << i;
}

// Where the kinds meet: the exponent fields at which a path's range begins or
// ends, both signs, fractions at their ends and random ones. From about
// -0.0583 (field 0x3FFA, with a fraction above 0.8649) to -0.125 the
// estimate's field is 0, and from -0.125 to -1 nothing but the operators
// applies.
TEST(QuadSqrtPaths, EveryPathTakesItsKindsUpToTheirEdges) {
  std::mt19937_64 rng(0x5A3F1E03);
  constexpr u64 kFields[] = {0,      1,      2,      0x1FFE, 0x3FF9, 0x3FFA, 0x3FFB,
                             0x3FFC, 0x3FFD, 0x3FFE, 0x3FFF, 0x4000, 0x7FFE, 0x7FFF};
  for (const u64 field : kFields) {
    for (const u64 sign : {u64{0}, u64{1} << 63}) {
      for (int k = 0; k < 64; ++k) {
        const u64 lo = k == 0 ? 0 : k == 1 ? 1 : k == 2 ? ~u64{0} : rng();
        const u64 hi = k < 2 ? 0 : k == 2 ? (u64{1} << 48) - 1 : rng() >> 16;
        ASSERT_TRUE(paths_agree(from_bits(sign | (field << 48) | hi, lo)));
      }
    }
  }
}

// The sample must reach the ties the operations can meet on this sequence,
// each way round, or a rounding fault there would pass the comparison. Where
// both operands are full-length (hx * y0 * y0 and (1.5 - p) * y0) a tie needs
// a chance of 2^-113, and nothing constructs one; hx * y0 falls halfway for x
// = 1.5 * 2^e with an even exponent field, always rounding down, as y0's
// fraction is then the same for every e.
TEST(QuadSqrtPaths, SampleFallsHalfwayBothWays) {
  std::mt19937_64 rng(0x5A3F1E02);
  TieCounts ties{};
  for (u64 i = 0; i < 100000; ++i) {
    const QuadValue x = sample_input(i, rng);
    const u64 field = bits_of(x).hi >> 48;
    if (field < 2 || field > 0x7FFE) continue;
    const QuadBits replayed = bits_of(replay_sequence(x, &ties).s3);
    const QuadBits landed = bits_of(landed_quad_sqrt(x));
    ASSERT_TRUE(replayed.hi == landed.hi && replayed.lo == landed.lo) << "the replay is not the "
                                                                         "sequence";
  }
  const char* const names[] = {"hx*y0", "hx*y0*y0", "1.5-p",   "(1.5-p)*y0",
                               "y1*x",  "r+q",      "x/s1+s1", "x/s2+s2"};
  for (const TieSite site : {kDifference, kQ, kSum1, kSum2, kSum3}) {
    EXPECT_GT(ties.rounded_up[site], 0U) << names[site];
    EXPECT_GT(ties.rounded_down[site], 0U) << names[site];
  }
  EXPECT_GT(ties.rounded_down[kHxY0], 0U);
  for (unsigned s = 0; s < kTieSites; ++s) {
    std::printf("%-11s ties rounded up %6llu, down %6llu\n", names[s],
                static_cast<unsigned long long>(ties.rounded_up[s]),
                static_cast<unsigned long long>(ties.rounded_down[s]));
  }
}

}  // namespace
