// complement_product against the one-instruction oracle ~(a * b).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "numeric/complement_product_levels.h"
#include "numeric/numeric.h"
#include "plain_complement_product.h"

using namespace quillobrantix;

namespace {

using u64 = std::uint64_t;

constexpr u64 kOnes = ~u64{0};
constexpr u64 kTop = u64{1} << 63;

struct Case {
  u64 a;
  u64 b;
  u64 expected;
  const char* why;
};

// Expected values are closed forms of the wrapped product, worked by hand.
constexpr Case kCases[] = {
    {0, 0, kOnes, "zero times zero"},
    {0, 12345, kOnes, "zero first"},
    {12345, 0, kOnes, "zero second, after the a-rules"},
    {0, kOnes, kOnes, "zero times all ones"},
    {kOnes, 0, kOnes, "all ones times zero"},
    {1, 0xDEADBEEF, ~u64{0xDEADBEEF}, "one first"},
    {0xDEADBEEF, 1, ~u64{0xDEADBEEF}, "one second"},
    {2, kTop + 5, ~u64{10}, "two first: 2^64 + 10 wraps to 10"},
    {kTop, 2, kOnes, "two second: 2^64 wraps to 0"},
    {3, 3, ~u64{9}, "smallest general case, s = 1"},
    {7, 7, ~u64{49}, "three-bit operands"},
    {kTop + 1, 3, ~(kTop + 3), "s = 32: 3 * 2^63 + 3 wraps to 2^63 + 3"},
    {kTop + 1, kTop + 1, ~u64{1}, "s = 32, the high term must vanish: 2^126 + 2^64 + 1"},
    {u64{1} << 32, u64{1} << 32, kOnes, "s = 16 at the top: 2^64 wraps to 0"},
    {kOnes, kOnes, ~u64{1}, "(2^64 - 1)^2 = 2^128 - 2^65 + 1"},
    {(u64{1} << 32) + 1, (u64{1} << 32) - 1, 0, "2^64 - 1, whose complement is 0"},
    {0xFFFFFFFF, 0xFFFFFFFF, (u64{1} << 33) - 2, "(2^32 - 1)^2 = 2^64 - 2^33 + 1"},
    {999999999, 1000000000 + (u64{1} << 28), ~(u64{999999999} * 1268435456),
     "largest operands of the ratio mixer"},
};

TEST(ComplementProduct, EdgeCases) {
  for (const Case& c : kCases) {
    EXPECT_EQ(complement_product(c.a, c.b), c.expected) << c.why;
    EXPECT_EQ(complement_product(c.b, c.a), c.expected) << c.why << " (exchanged)";
  }
}

TEST(ComplementProduct, ZeroAnnihilatesEveryBitLength) {
  for (unsigned k = 0; k < 64; ++k) {
    const u64 x = (u64{1} << k) | (k * 0x9E3779B97F4A7C15);
    EXPECT_EQ(complement_product(0, x), kOnes) << x;
    EXPECT_EQ(complement_product(x, 0), kOnes) << x;
  }
}

// A random operand of exactly `bits` significant bits (0 gives 0).
u64 operand_of_length(std::mt19937_64& rng, unsigned bits) {
  if (bits == 0) return 0;
  const u64 top = u64{1} << (bits - 1);
  return top | (rng() & (top - 1));
}

TEST(ComplementProduct, MatchesNativeProductOverAllPairsOfBitLengths) {
  // The split position depends on the longer operand and the recursion on both
  // lengths, so every pair of lengths is visited, with two draws each.
  std::mt19937_64 rng(0x5EED0001);
  for (unsigned la = 0; la <= 64; ++la) {
    for (unsigned lb = 0; lb <= 64; ++lb) {
      for (int draw = 0; draw < 2; ++draw) {
        const u64 a = operand_of_length(rng, la);
        const u64 b = operand_of_length(rng, lb);
        ASSERT_EQ(complement_product(a, b), ~(a * b)) << a << " * " << b;
        ASSERT_EQ(complement_product(b, a), complement_product(a, b)) << a << " * " << b;
      }
    }
  }
}

TEST(ComplementProduct, MatchesNativeProductOnMixerOperands) {
  // The ratio mixer's operands: t below 10^9 and t / d plus an offset below 2^28.
  std::mt19937_64 rng(0x5EED0002);
  std::uniform_int_distribution<u64> t_dist(0, 999999999);
  std::uniform_int_distribution<u64> off_dist(0, u64{1} << 28);
  for (int i = 0; i < 2000; ++i) {
    const u64 t = t_dist(rng);
    const u64 u = off_dist(rng) + t / (1 + static_cast<u64>(i % 3));
    ASSERT_EQ(complement_product(t, u), ~(t * u)) << t << " * " << u;
  }
}

// Below some level the routine no longer splits by bit length: a general
// level whose operands are both 3 to 7 always splits at s = 1 and is written
// out for those operands, and so are its general parts (3 or 4). Pairs whose
// recursion reaches such a level at levels 4 to 7 (4 is the last before that
// form starts) are found by the plain recursion itself, on random pairs of
// random lengths.
struct SmallSplits {
  static constexpr int kFirst = 4;
  static constexpr int kLast = 7;
  bool seen[kLast - kFirst + 1][8][8] = {};
  bool new_one = false;

  void call() {}
  void general_level(int level, u64 a, u64 b) {
    if (level < kFirst || level > kLast || a > 7 || b > 7) return;
    bool& s = seen[level - kFirst][a][b];
    new_one = new_one || !s;
    s = true;
  }
  int count(int level) const {
    int n = 0;
    for (u64 a = 3; a <= 7; ++a) {
      for (u64 b = 3; b <= 7; ++b) n += seen[level - kFirst][a][b] ? 1 : 0;
    }
    return n;
  }
};

// Returns: the pairs that first reached a level of SmallSplits, and what
// they reached.
std::vector<std::pair<u64, u64>> small_split_pairs(SmallSplits& splits) {
  std::vector<std::pair<u64, u64>> pairs;
  std::mt19937_64 rng(0x5EED0004);
  for (int i = 0; i < 50000; ++i) {
    const u64 a = operand_of_length(rng, 1 + static_cast<unsigned>(rng() % 64));
    const u64 b = operand_of_length(rng, 1 + static_cast<unsigned>(rng() % 64));
    splits.new_one = false;
    plain_complement_product(a, b, splits);
    if (splits.new_one) pairs.push_back({a, b});
  }
  return pairs;
}

TEST(ComplementProduct, MatchesThePlainRecursionWhereOperandsBelow8AreSplit) {
  SmallSplits splits;
  const std::vector<std::pair<u64, u64>> pairs = small_split_pairs(splits);
  // Every pair of operands 3 to 7 is reached at levels 4, 5 and 6. At level 7
  // only some are (the operands there have at most 3 bits and arise from
  // few parents): at least the smallest.
  for (int level = 4; level <= 6; ++level) EXPECT_EQ(splits.count(level), 25) << "level " << level;
  EXPECT_TRUE(splits.seen[7 - SmallSplits::kFirst][3][3]);
  for (const auto& [a, b] : pairs) {
    PlainCallCount calls;
    const u64 expected = plain_complement_product(a, b, calls);
    EXPECT_EQ(complement_product(a, b), expected) << a << " * " << b;
    EXPECT_EQ(complement_product(b, a), expected) << b << " * " << a;
  }
}

// The routine's levels with an Observer that counts; the program's own
// instance observes nothing but runs the same code.
PlainCounts observed;
struct CountingObserver {
  static void general(int level) {
    ++observed.general;
    observed.deepest = std::max(observed.deepest, level);
  }
};

TEST(ComplementProduct, RunsTheSameGeneralLevelsAsThePlainRecursion) {
  // A depth bound that is too small leaves the value right (the last level
  // falls back to the native product) but runs fewer general levels than the
  // recursion itself: the counts show it. All-ones operands nest deepest.
  std::vector<std::pair<u64, u64>> pairs;
  for (const Case& c : kCases) pairs.push_back({c.a, c.b});
  std::mt19937_64 rng(0x5EED0003);
  for (unsigned la = 0; la <= 64; la += 3) {
    for (unsigned lb = 0; lb <= 64; lb += 5) {
      pairs.push_back({operand_of_length(rng, la), operand_of_length(rng, lb)});
    }
  }
  SmallSplits splits;
  for (const auto& p : small_split_pairs(splits)) pairs.push_back(p);
  int deepest = 0;
  for (const auto& [a, b] : pairs) {
    PlainCounts plain;
    const u64 expected = plain_complement_product(a, b, plain);
    observed = {};
    EXPECT_EQ((complement_product_levels::settle<1, CountingObserver>(a, b)), expected);
    EXPECT_EQ(observed.general, plain.general) << a << " * " << b;
    EXPECT_EQ(observed.deepest, plain.deepest) << a << " * " << b;
    deepest = std::max(deepest, plain.deepest);
  }
  // Some pair nests eight general levels deep, the most any pair can (the
  // split lengths 64, 33, 18, 10, 6, 4, 3, then two levels of 3 and 4), so a
  // bound one too small is among what the counts compare.
  EXPECT_EQ(deepest, 8);
}

}  // namespace
