// The integer binary128 operations on unpacked values against the compiler's
// __float128 arithmetic (libgcc's soft-float routines, an implementation of
// their own): tables of the cases where rounding goes wrong first, then random
// operands.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "numeric/numeric.h"
#include "numeric/unpacked_quad.h"

using namespace quillobrantix;

namespace {

using u64 = std::uint64_t;

QuadValue from_bits(u64 hi, u64 lo) { return std::bit_cast<QuadValue>(QuadBits{lo, hi}); }
UnpackedQuad unpacked(QuadValue v) { return unpack_quad(std::bit_cast<QuadBits>(v)); }

// One unit in the last place of 1 and of the values from 1 to 2.
const QuadValue kUlp = from_bits(0x3F8F000000000000, 0);  // 2^-112
QuadValue pow2(int e) {
  return from_bits(static_cast<u64>(e + 16383) << 48, 0);  // normal e only
}

struct OperandCase {
  QuadValue a;
  QuadValue b;
  const char* what;
};

// Expected: the __float128 result, which must be normal for the comparison to
// apply (the operations leave the range to their caller).
::testing::AssertionResult same_bits(UnpackedQuad got, QuadValue want) {
  const QuadBits w = std::bit_cast<QuadBits>(want);
  const u64 field = (w.hi >> 48) & 0x7FFF;
  if ((w.hi >> 63) != 0 || field == 0 || field == 0x7FFF) {
    return ::testing::AssertionFailure() << "the expected value is not positive normal";
  }
  if (!unpacked_in_normal_range(got)) {
    return ::testing::AssertionFailure() << "exponent " << got.exponent << " out of range";
  }
  const QuadBits g = pack_quad(got);
  if (g.hi == w.hi && g.lo == w.lo) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::hex << g.hi << ' ' << g.lo << " against " << w.hi << ' ' << w.lo;
}

TEST(UnpackedQuad, UnpackAndPackKeepEveryBit) {
  // The leading bit is implicit in the pattern and explicit unpacked.
  const UnpackedQuad one = unpacked(1);
  EXPECT_TRUE(one.significand == QuadSignificand{1} << 112);
  EXPECT_EQ(one.exponent, 0);
  const UnpackedQuad smallest = unpacked(from_bits(0x0001000000000000, 0));
  EXPECT_EQ(smallest.exponent, -16382);
  const UnpackedQuad largest = unpacked(from_bits(0x7FFEFFFFFFFFFFFF, ~u64{0}));
  EXPECT_EQ(largest.exponent, 16383);
  EXPECT_TRUE(largest.significand == (QuadSignificand{1} << 113) - 1);
  EXPECT_TRUE(unpacked_in_normal_range(smallest) && unpacked_in_normal_range(largest));
  EXPECT_FALSE(unpacked_in_normal_range(UnpackedQuad{one.significand, -16383}));
  EXPECT_FALSE(unpacked_in_normal_range(UnpackedQuad{one.significand, 16384}));

  std::mt19937_64 rng(0x0A11CE01);
  for (int i = 0; i < 10000; ++i) {
    const QuadBits b{rng(), ((rng() % 0x7FFE + 1) << 48) | (rng() >> 16)};
    const QuadBits back = pack_quad(unpack_quad(b));
    ASSERT_TRUE(back.hi == b.hi && back.lo == b.lo) << std::hex << b.hi << ' ' << b.lo;
  }
}

// The rounding cases, worked out by hand in units of u = 2^-112 (the ulp of
// the values from 1 to 2); the expected value is the __float128 product. A
// tie is a product exactly halfway between two neighbours, "odd" when the
// lower neighbour is odd (so the tie rounds up) and "even" when it is even.
TEST(UnpackedQuad, MultiplicationRoundsAsBinary128) {
  const QuadValue u = kUlp;
  const OperandCase cases[] = {
      {1, 1, "exact"},
      {3, 5, "exact, product below 2 after scaling"},
      {1.5, 1.5, "exact, product 2.25 at or above 2"},
      {1 + u, 1 + u, "1 + 2u + u^2: rounds down"},
      {2 - u, 2 - u, "largest significands"},
      {1 + u, 1.5, "1.5 + 1.5u: tie, odd, rounds up"},
      {1 + 3 * u, 1.5, "1.5 + 4.5u: tie, even, rounds down"},
      {1.5 + 2 * u, 1.5, "2.25 + 3u (2 bits dropped): tie, odd, rounds up"},
      {1.5 + 6 * u, 1.5, "2.25 + 9u (2 bits dropped): tie, even, rounds down"},
      {1 + u, 1.5 + u, "just above halfway"},
      {1 + u, 1.5 - u, "just below halfway"},
      {1 + 5 * u, 1.75, "half and a quarter below the kept bits (even): rounds up"},
      {2 - 2 * u, 1 + u, "2 - 2u^2: rounds up to 2, a carry out of the significand"},
      {pow2(8000), pow2(-8000) * (1.25 + u), "far exponents"},
      {1.4142135623730950488 + 37 * u, 1.4142135623730950488 - 91 * u, "near 2"},
      // 2.25 + 3 * 2^-56 + 9 * 2^-58 + 3u/2: above 2 (ulp 2u), an even kept part,
      // the half bit and only the bit just below it set.
      {1.5 + pow2(-56), 1.5 + 3 * pow2(-57), "above 2, the sticky bit next to half: rounds up"},
  };
  for (const OperandCase& c : cases) {
    EXPECT_TRUE(same_bits(multiply_unpacked(unpacked(c.a), unpacked(c.b)), c.a * c.b)) << c.what;
    EXPECT_TRUE(same_bits(multiply_unpacked(unpacked(c.b), unpacked(c.a)), c.b * c.a)) << c.what;
  }
}

// As above, in units of u = 2^-112; the expected value is the __float128 sum.
TEST(UnpackedQuad, AdditionRoundsAsBinary128) {
  const QuadValue u = kUlp;
  const OperandCase cases[] = {
      {1, 1, "same exponent, carry, exact"},
      {1 + u, 1, "2 + u: carry drops u, tie, even, rounds down"},
      {1 + u, 1 + 2 * u, "2 + 3u: carry, tie, odd, rounds up"},
      {1, u, "exact, 112 places apart"},
      {1, u / 2, "1 + u/2: tie, even, rounds down"},
      {1 + u, u / 2, "tie, odd, rounds up"},
      {1, (u / 2) * (1 + u), "just above halfway"},
      {1, (u / 2) * (1 - u / 2), "just below halfway"},
      {2 - u, u / 2, "tie, odd, rounds up to 2: a carry out of the significand"},
      {2 - u, (1 + 17 * u) / 8, "carry: the bit it drops is all that is above halfway"},
      {2 - u, u / 4, "below halfway"},
      {1, (u / 2) * (2 - u), "113 places apart, every aligned bit set"},
      {1, pow2(-116), "116 places apart"},
      {1, pow2(-117) * (2 - u), "117 places apart"},
      {1 + u, pow2(-118), "118 places apart"},
      {1, pow2(-120) * 1.5, "120 places apart"},
      {1, pow2(-128), "128 places apart"},
      {1, pow2(-16000), "16000 places apart: only the sticky bit"},
      {pow2(100) * 1.75, pow2(99) * (1.5 + u), "one place apart"},
      // One place apart with a carry, in units of 2u at the sum's exponent:
      // the two bits below the kept ones are the half and the sticky bit.
      {1.75, 0.5 + u / 2, "2.25 + u/2: the sticky bit alone, rounds down"},
      {1.75, 0.5 + u, "2.25 + u: tie, even, rounds down"},
      {1.75, 0.5 + 3 * u / 2, "2.25 + 3u/2: above halfway by the sticky bit, rounds up"},
      {1.75 + 2 * u, 0.5 + u, "2.25 + 3u: tie, odd, rounds up"},
  };
  for (const OperandCase& c : cases) {
    EXPECT_TRUE(same_bits(add_unpacked(unpacked(c.a), unpacked(c.b)), c.a + c.b)) << c.what;
    EXPECT_TRUE(same_bits(add_unpacked(unpacked(c.b), unpacked(c.a)), c.b + c.a)) << c.what;
  }
}

// As above; a > b in every row. The expected value is the __float128
// difference.
TEST(UnpackedQuad, SubtractionRoundsAsBinary128) {
  const QuadValue u = kUlp;
  const OperandCase cases[] = {
      {1.5, 0.5, "exact, one place apart"},
      {2, 1 + u, "1 - u: exact, one place apart, the point moves"},
      {1 + u, 1, "u: exact, total cancellation of 112 bits"},
      {1 + 5 * u, 1 + 2 * u, "3u: exact"},
      {1, u / 2, "1 - u/2: exact at the lower exponent"},
      {1, u / 4, "1 - u/4: tie, even, rounds up to 1"},
      {1 - u / 2, u / 4, "1 - 3u/4: tie, even, rounds down to 1 - u"},
      {1, 3 * u / 8, "1 - 3u/8: nearer 1 - u/2"},
      {1, pow2(-200), "1 - 2^-200: rounds up to 1"},
      {1.5, 0.5 - u / 2, "1 + u/2 (two places apart): tie, even, rounds down"},
      {1.5, 0.5 - 3 * u / 2, "1 + 3u/2: tie, odd, rounds up"},
      {1.5, 0.5 - u / 4, "1 + u/4: below halfway"},
      {1.5, 0.5 - 3 * u / 4, "1 + 3u/4: above halfway by the sticky bit alone, rounds up"},
      {1, 0.5 - u / 4, "0.5 + u/4: one bit cancelled, tie, even, rounds down"},
      {1, 0.5 - 3 * u / 4, "0.5 + 3u/4: one bit cancelled, tie, odd, rounds up"},
      {1, (0.5 - u / 4) * (1 - u), "one bit cancelled, near halfway"},
      {2 - u, pow2(-115) * 1.5, "sticky below an all-ones significand"},
      {pow2(16000), pow2(-16000), "only the sticky bit"},
  };
  for (const OperandCase& c : cases) {
    ASSERT_GT(c.a, c.b) << c.what;
    EXPECT_TRUE(same_bits(subtract_unpacked(unpacked(c.a), unpacked(c.b)), c.a - c.b)) << c.what;
  }
}

// The expected value is the __float128 quotient. A quotient of two 113-bit
// significands is never exactly halfway; the rows come near it instead, and
// take both ways of the schoolbook digit estimate: a divisor whose high word
// is all ones meets a remainder with the same high word in (1.5 - u) / (2 - u),
// and the last digit's estimate from the divisor's high word is one too large
// in one random pair and two too large in another, each where the digit is
// even, so that a digit left one too large shows in the rounding (each found
// by replaying the two digit steps in exact integers).
TEST(UnpackedQuad, DivisionRoundsAsBinary128) {
  const QuadValue u = kUlp;
  const OperandCase cases[] = {
      {1, 1, "exact"},
      {3, 1.5, "exact, a larger significand"},
      {1.5, 3, "exact, a smaller significand"},
      {1, 3, "1/3"},
      {2, 3, "2/3"},
      {1, 2 - u, "just above 1/2"},
      {2 - u, 1, "largest significand by 1"},
      {2 - u, 1 + u, "just below 2"},
      {1 + u, 2 - u, "just above 1/2"},
      {1, 1 + u, "just below 1"},
      {1.5 - u, 2 - u, "the digit estimate that would not fit in a word"},
      {1 + 2 * u, 1 + u, "1 + u - u^2: just below the next value"},
      {1 + u, 1 + 2 * u, "just above 1 - u"},
      {pow2(8000) * 1.25, pow2(-8000) * (1.75 + u), "far exponents"},
      {1.4142135623730950488, 1.4142135623730950488 - u, "near 1 from above"},
      {from_bits(0x3fff51233096c6c8, 0xb9b338eb3fdf2348),
       from_bits(0x3fffc6c3f33c1a7f, 0xafdd87333253b562), "last digit estimated one too large"},
      {from_bits(0x3fff3d01306f7674, 0xc6e0d9cbcfedcc40),
       from_bits(0x3fff3d47eafb36b3, 0x4f5df7cae99a283b), "last digit estimated two too large"},
  };
  for (const OperandCase& c : cases) {
    EXPECT_TRUE(same_bits(divide_unpacked(unpacked(c.a), unpacked(c.b)), c.a / c.b)) << c.what;
    EXPECT_TRUE(same_bits(divide_unpacked(unpacked(c.b), unpacked(c.a)), c.b / c.a)) << c.what;
  }
}

// The expected value is the __float128 product by 0.5.
TEST(UnpackedQuad, HalvingIsTheProductByAHalf) {
  for (const QuadValue v : {QuadValue{1}, QuadValue{3}, 2 - kUlp, pow2(-16381), pow2(16383) * 1.5,
                            QuadValue{1e300} * QuadValue{1e300}}) {
    EXPECT_TRUE(same_bits(halve_unpacked(unpacked(v)), v * QuadValue{0.5}));
  }
}

// Random operands: significands of random bits, of few bits (1 to 20 set at
// the top, where products and sums fall halfway) and of long runs of ones or
// zeros; exponents a few places apart so that the alignments and carries vary,
// and now and then far apart.
QuadValue random_operand(std::mt19937_64& rng, int exponent) {
  u64 hi = rng() >> 16;
  u64 lo = rng();
  switch (rng() % 4) {
    case 0:  // top bits only
      hi &= ~((u64{1} << (48 - rng() % 21)) - 1);
      lo = 0;
      break;
    case 1:  // a run of ones below a few random bits
      hi |= (u64{1} << (rng() % 48)) - 1;
      lo = ~u64{0};
      break;
    case 2:  // a run of zeros
      hi &= ~((u64{1} << (rng() % 48)) - 1);
      lo &= ~u64{0} << (rng() % 64);
      break;
    default:
      break;
  }
  return from_bits((static_cast<u64>(exponent + 16383) << 48) | hi, lo);
}

int random_exponent(std::mt19937_64& rng) {
  if (rng() % 16 == 0) return static_cast<int>(rng() % 16001) - 8000;
  return static_cast<int>(rng() % 241) - 120;
}

TEST(UnpackedQuad, RandomOperandsMatchBinary128) {
  std::mt19937_64 rng(0x0A11CE02);
  for (int i = 0; i < 200000; ++i) {
    const QuadValue a = random_operand(rng, random_exponent(rng));
    QuadValue b = random_operand(rng, random_exponent(rng));
    const UnpackedQuad ua = unpacked(a);
    ASSERT_TRUE(same_bits(multiply_unpacked(ua, unpacked(b)), a * b)) << "mul " << i;
    ASSERT_TRUE(same_bits(add_unpacked(ua, unpacked(b)), a + b)) << "add " << i;
    ASSERT_TRUE(same_bits(divide_unpacked(ua, unpacked(b)), a / b)) << "div " << i;
    if (a > b) {
      ASSERT_TRUE(same_bits(subtract_unpacked(ua, unpacked(b)), a - b)) << "sub " << i;
    } else if (b > a) {
      ASSERT_TRUE(same_bits(subtract_unpacked(unpacked(b), ua), b - a)) << "sub " << i;
    }
    // A neighbour of a: the subtraction's deepest cancellations.
    b = std::bit_cast<QuadValue>(
        QuadBits{std::bit_cast<QuadBits>(a).lo - 1 - rng() % 4, std::bit_cast<QuadBits>(a).hi});
    if (a > b) {
      ASSERT_TRUE(same_bits(subtract_unpacked(ua, unpacked(b)), a - b)) << "near sub " << i;
    }
  }
}

}  // namespace
