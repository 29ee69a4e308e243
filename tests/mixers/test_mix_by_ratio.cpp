// The ratio mixer, one pass at a time. The full 100000000-pass run is in
// test_mix_by_ratio_full.cpp (labelled slow).
#include <gtest/gtest.h>

#include <cstdint>

#include "mixers/mixers.h"
#include "mixers/mixers_internal.h"

using namespace quillobrantix;

namespace {

constexpr std::uint64_t kOnes = ~std::uint64_t{0};

struct RatioCase {
  std::uint64_t x, y, t;
};

TEST(ScaleRatio, RoundsInExtendedPrecisionAndTruncates) {
  // Expected values: exact rational arithmetic, rounding to nearest with a
  // 64-bit significand after the quotient and after the product, truncated.
  const RatioCase cases[] = {
      {1, 1, 999999999},  // equal words: ratio exactly 1
      {kOnes, kOnes, 999999999},
      {kOnes, kOnes - 1, 999999998},  // 1 - 2^-64 survives; in double it is 1
      {kOnes - 1, kOnes, 999999998},  // the smaller word is always on top
      {1, 2, 499999999},              // 499999999.5 truncated
      {2, 1, 499999999},
      {1, 3, 333333333},  // rounded 1/3 times 999999999
      {2, 3, 666666666},
      {1, 7, 142857142},
      {1000000000, 1000000001, 999999998},
      {123456789, 987654321, 124999998},
      {kOnes, 1, 0},  // about 5.4e-11
      {0, 5, 0},      // one word zero: ratio 0
      {5, 0, 0},
      // The quotient before the product: k / 999999999 rounds below the
      // exact ratio and the product stays below k, where the product first
      // (k x 999999999 / 999999999) is exactly k. Worked out and searched for
      // by tests/oracles/scale_ratio_rows.py; 531 of the k below 20000 differ.
      {1, 999999999, 0},
      {999999999, 1, 0},
      {2, 999999999, 1},
      {8, 999999999, 7},
      {121, 999999999, 120},
      {249, 999999999, 248},
  };
  for (const RatioCase& c : cases) {
    EXPECT_EQ(scale_ratio(c.x, c.y), c.t) << "x = " << c.x << ", y = " << c.y;
  }
}

TEST(ScaleRatio, ZeroOverZeroGivesTheX87IntegerIndefinite) {
  // The x87 unit converts the NaN of 0/0 to the word with only bit 63 set; a
  // native conversion in C++ is undefined (gcc and clang give different words).
  // In the block this value is not visible: t * u is a multiple of 2^64 for
  // every u the pass can form (u is even), so the stored word is all ones.
  EXPECT_EQ(scale_ratio(0, 0), std::uint64_t{1} << 63);
}

TEST(MixByRatioPass, WritesTheCyclicWordFromTheWordsBeforeThePass) {
  // w0 = 1, w1 = 2, w2 = w3 = all ones: t = 499999999 (999999999 / 2,
  // truncated), off = 128 << 20 = 2^27 (64 + 64 ones, no zero counts), d = 2
  // (equal parities), u = 2^27 + 249999999 = 384217727, and ~(t * u), worked
  // out in 128-bit integers and taken mod 2^64, is 0xFD557E01BFC7977E. The
  // stored value depends only on the words before the pass, so every pass
  // index stores it, into word i mod 4.
  constexpr std::uint64_t kStored = 0xFD557E01BFC7977E;
  for (const std::uint64_t i : {0, 1, 2, 3, 4, 7, 99999999}) {
    WordBlock b{{1, 2, kOnes, kOnes}};
    WordBlock expected{{1, 2, kOnes, kOnes}};
    expected.w[i % 4] = kStored;
    mix_by_ratio_pass(b, i);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(b.w[k], expected.w[k]) << "pass " << i << ", word " << k;
    }
  }
}

struct BitCountCase {
  std::uint64_t w2, w3;
  std::uint64_t u;  // off + t / d for t = 999999999
};

TEST(MixByRatioPass, OffsetAndDivisorFollowTheBitCountsOfW2AndW3) {
  // With w0 = w1 the ratio term is 999999999, so the stored word is
  // ~(999999999 * u). Counts worked out by hand; zero counts of 0 are 64.
  const BitCountCase cases[] = {
      // pc 64+64, zero counts 0, equal parity: off = 128 << 20, d = 2
      {kOnes, kOnes, 134217728 + 499999999},
      // both zero: pc 0, zero counts 4 * 64: off = 256 << 10, d = 2
      {0, 0, 262144 + 499999999},
      // w2 = 1 (pc 1, lz 63, tz 0), w3 = 0 (64 + 64): off = (1 << 20) +
      // (191 << 10), odd w2 only: d = 0 - 1 + 2 = 1
      {1, 0, 1244160 + 999999999},
      // w2 = 0, w3 = 2^63 (pc 1, lz 0, tz 63): same off, d = 1 - 0 + 2 = 3
      {0, std::uint64_t{1} << 63, 1244160 + 333333333},
      // pc 4 + 5, zero counts 56 + 4 + 4 + 0: off = (9 << 20) + (64 << 10), d = 3
      {0xF0, 0x0F00000000000001, 9502720 + 333333333},
  };
  for (const BitCountCase& c : cases) {
    WordBlock b{{42, 42, c.w2, c.w3}};
    mix_by_ratio_pass(b, 0);
    EXPECT_EQ(b.w[0], ~(std::uint64_t{999999999} * c.u))
        << std::hex << "w2 = " << c.w2 << ", w3 = " << c.w3;
    EXPECT_EQ(b.w[1], 42u);
    EXPECT_EQ(b.w[2], c.w2);
    EXPECT_EQ(b.w[3], c.w3);
  }
}

TEST(MixByRatioPass, OneZeroWordStoresAllOnes) {
  // t = 0, so ~(0 * u) is all ones whatever u is.
  for (const WordBlock start : {WordBlock{{0, 77, 0x1234, 0x5678}}, WordBlock{{77, 0, kOnes, 0}}}) {
    WordBlock b = start;
    mix_by_ratio_pass(b, 2);
    EXPECT_EQ(b.w[2], kOnes);
    EXPECT_EQ(b.w[0], start.w[0]);
    EXPECT_EQ(b.w[1], start.w[1]);
    EXPECT_EQ(b.w[3], start.w[3]);
  }
}

}  // namespace
