// quad_sqrt: exact bit patterns for the fixed operation sequence, and error
// bounds against libquadmath's sqrtq.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <random>
#include <vector>

#include "landed_quad_sqrt.h"
#include "numeric/numeric.h"

using namespace quillobrantix;

namespace {

using u64 = std::uint64_t;

struct Pattern {
  u64 lo;  // little-endian: the low half comes first in memory
  u64 hi;
};

QuadValue from_pattern(u64 hi, u64 lo) { return std::bit_cast<QuadValue>(Pattern{lo, hi}); }
Pattern pattern_of(QuadValue v) { return std::bit_cast<Pattern>(v); }

struct BitCase {
  u64 x_hi, x_lo, r_hi, r_lo;
  const char* what;
};

// Input pattern -> result pattern, from quad_sqrt_reference.py, which replays
// the sequence in exact rational arithmetic with one round-to-nearest-even
// per operation: the rows after its line as it prints them, the first five
// (0 to 2^64) as it prints them with --first-rows. -1, whose steps overflow
// beyond what it models, by hand: shifted right by one, its pattern
// 0xBFFF... is 0xDFFF8..., so y0 = magic - that is 0x7FFEEEB5..., near the
// largest finite value; hx * y0 * y0 then overflows to -inf, y1 = (1.5 -
// -inf) * y0 = +inf, q = y1 * x = -inf, and s1, s2, s3 stay -inf (x / -inf
// is 0): the pattern 0xFFFF000000000000 0. A pattern catches a wrong
// constant, a missing or extra step, or a changed last step. The refinement
// steps correct the rounding of the earlier ones, so a reordering before the
// last Heron step seldom shows in any result bit; that order is kept by
// review, not by this table.
constexpr BitCase kBitCases[] = {
    {0x0000000000000000, 0x0000000000000000, 0x1ffbdc929f4f700a, 0x108375d0c79f8130, "0"},
    {0x3fff000000000000, 0x0000000000000000, 0x3fff000000000000, 0x00000000a36911ae, "1"},
    {0x4000000000000000, 0x0000000000000000, 0x3fff6a09e667f3bc, 0xc908b2fb1366ee10, "2"},
    {0x4002200000000000, 0x0000000000000000, 0x4000800000000000, 0x000000000a837c7f, "9"},
    {0x403f000000000000, 0x0000000000000000, 0x401f000000000000, 0x00000000a36911ae, "2^64"},
    {0xbfff000000000000, 0x0000000000000000, 0xffff000000000000, 0x0000000000000000, "-1"},
    // By hand, beside the rows it follows from. -0: its pattern gives the
    // estimate the sign bit and an exponent field 0x4000 below the magic's, so
    // y0 is -2^-16384 times +0's y0 (the magic itself). With x = -0, hx, p and
    // q are zeros and x / s1 is +0 as for +0, so s3 = 1 / (1.5 * y0) / 8 in
    // both, every value normal: the same roundings on values 2^16384 times
    // larger and negated, +0's result with the sign set and 0x4000 more in
    // the exponent field (about -1.27 x 10^2465).
    {0x8000000000000000, 0x0000000000000000, 0xdffbdc929f4f700a, 0x108375d0c79f8130, "-0"},
    // +inf: y0 = magic - 0x3FFF8... is finite and positive, hx and p are
    // +inf, y1 = (1.5 - inf) * y0 = -inf, q = y1 * x = -inf, s1 = -inf, and
    // x / s1 = inf / -inf is invalid: the default NaN, which on x86-64 has the
    // sign set, 0xFFFF8000... 0, carried to s3. -inf likewise: y0 finite and
    // positive, p = -inf, y1 = +inf, q = -inf, s1 = -inf, -inf / -inf.
    {0x7fff000000000000, 0x0000000000000000, 0xffff800000000000, 0x0000000000000000, "+inf"},
    {0xffff000000000000, 0x0000000000000000, 0xffff800000000000, 0x0000000000000000, "-inf"},
    // A NaN: y0 is finite (the pattern shifted right has an exponent field
    // below 0x4000), and every later value has x or a value carried from it
    // as an operand; an operation returns its NaN operand, quieted. So a quiet
    // NaN comes back as it is, a signaling one with its quiet bit set.
    {0x7fff812345678abc, 0xdef0123456789abc, 0x7fff812345678abc, 0xdef0123456789abc, "quiet NaN"},
    {0x7fff000000000000, 0x0000000000000001, 0x7fff800000000000, 0x0000000000000001,
     "signaling NaN"},
    // The x whose pattern shifted right (the sign copied) is the magic plus
    // 2^127, so that y0 = -0: p = -0, y1 = 1.5 * -0 = -0, r = 1 / -0 = -inf,
    // q = +0, s1 = -inf, x / s1 = +0, and s2, s3 stay -inf.
    {0xbffcdd6a18f6a6f5, 0x39b3e05ca09f9f7e, 0xffff000000000000, 0x0000000000000000, "estimate -0"},
    // From quad_sqrt_reference.py.
    {0x4001000000000000, 0x0000000000000000, 0x4000000000000000, 0x00000000a36911ae, "4"},
    {0x3ffe000000000000, 0x0000000000000000, 0x3ffe6a09e667f3bc, 0xc908b2fb1366ee10, "0.5"},
    {0x4000800000000000, 0x0000000000000000, 0x3fffbb67ae8584ca, 0xa73b25742edc3460, "3"},
    {0x0001000000000000, 0x0000000000000000, 0x2000000000000000, 0x00000000a36911ae,
     "smallest normal"},
    {0x0000000000000000, 0x0000000000000001, 0x1ffbdc929f4f700a, 0x108375d0c79f81e5,
     "smallest subnormal"},
    {0x0000ffffffffffff, 0xffffffffffffffff, 0x2000000000000000, 0x00000000a36911ae,
     "largest subnormal"},
    {0x7ffeffffffffffff, 0xffffffffffffffff, 0x5fff000000000000, 0x00000000a36911ae,
     "largest finite"},
    {0x3fff000000000000, 0x0000000000000001, 0x3fff000000000000, 0x00000000a36911af, "1 + ulp"},
    {0x3ffeffffffffffff, 0xffffffffffffffff, 0x3fff000000000000, 0x00000000a36911ae, "1 - ulp/2"},
    // The estimate's borrow: shifted right by one, these low words are one
    // below the magic's low word 0x9CD9F02E504FCFBF, equal to it, and one
    // above it. A borrow taken on equal words changes every row marked "=".
    {0x0000000000000001, 0x39b3e05ca09f9f7c, 0x1ffbdc929f4f70e9, 0x9793ba1250ae1add,
     "subnormal, magic - 1"},
    {0x0000000000000001, 0x39b3e05ca09f9f7e, 0x1ffbdc929f4f70e9, 0x9793ba1250ae1c48,
     "subnormal, = magic"},
    {0x0000000000000001, 0x39b3e05ca09f9f7f, 0x1ffbdc929f4f70e9, 0x9793ba1250ae1d01,
     "subnormal, = magic"},
    {0x0000000000000001, 0x39b3e05ca09f9f80, 0x1ffbdc929f4f70e9, 0x9793ba1250ae1db7,
     "subnormal, magic + 1"},
    {0x3f7a503ac6d3f48f, 0x39b3e05ca09f9f7f, 0x3fbc9ee8ba26f35f, 0x72a6fc38061eb68b,
     "normal, = magic"},
    {0x40399bf886e17fe9, 0x39b3e05ca09f9f7f, 0x401c44c0c63590a1, 0xba89c0fd8c6de80c,
     "normal, = magic"},
    {0x8000000000000001, 0x39b3e05ca09f9f7e, 0xdffbdc929f4f700a, 0xdc5b85c10f999fe1,
     "negative subnormal, = magic"},
    {0x8001000000000001, 0x39b3e05ca09f9f7e, 0xdffc6143cc70d8e3, 0xbd7eda77b6dc6e9c,
     "negative normal, = magic"},
    {0x4dc61852f450609e, 0x890f6f4816fb6803, 0x46e27ad91f50d00d, 0x703bd16f4bd475bc, "random"},
    {0x251f4b388e7a84d2, 0x630c5b09ffdde052, 0x328f23310dababb6, 0x005be1dfec06436e, "random"},
    {0x1cfbe4759b004654, 0x5a8c9e969048a33f, 0x2e7d602ac1675c79, 0x17256b1d7f44c760, "random"},
    {0x01fe06308acfaeec, 0x29c96baf9a5fae06, 0x20fe6e63a60fea40, 0x869a7f1757ef3b7c, "random"},
    {0x5d2c2dfe3c2df864, 0xff2e055e4ef87c1d, 0x4e958937d51129b7, 0x351c976ea3792458, "random"},
    {0x7bc68c15794d6908, 0xbda356c3f932e395, 0x5de2c253dd9e8a12, 0x716bae4373e1d840, "random"},
    {0x65657c542b5bf36d, 0x3aa28a1e41301459, 0x52b2380846310561, 0xa91bb165fefa7250, "random"},
    {0x095ff790b92a8dae, 0x1fc2f20f3f66b062, 0x24af670b4f640f23, 0x9fd2254e8af8679c, "random"},
    {0x4621edaf3a3c12ea, 0x3bcb15dce483703f, 0x4310638112721c55, 0x9c00edd47a65153a, "random"},
    {0x65da40650aa8b9b9, 0x06c0293921643149, 0x52ec95056626056f, 0xbad5c49061ba2c1c, "random"},
    {0x3fc8a98b0debcba7, 0x329a692511d82797, 0x3fe3d2c62ecf6c31, 0x659702e7a7c8e324, "random"},
    {0x772941cae3e5ef29, 0x22b44cbeb10204b1, 0x5b941f04692cd013, 0xffcc23061cd8eb80, "random"},
    {0x603c42855e185830, 0xe4fb21e70856a4ba, 0x501d965ce14235c7, 0xc81af3832946dcd1, "random"},
    {0x19ddc94c76a76cd4, 0x27514f6952b55fa0, 0x2cee562716b6747b, 0x0ee1fb84e9c96fc8, "random"},
    {0x0187b9e2726218d6, 0x8d02c8cb8d1cd2d9, 0x20c3505638e48104, 0x3a939fc8a1697c68, "random"},
    {0x1e9be356e0e1e73a, 0x7223a2e5c6dd20a3, 0x2f4d5fc27af1e64f, 0x78ecbc2c9f7cb14b, "random"},
    {0x0c551db4d761fa02, 0x4d7d07111c4567c1, 0x262a0e72151df196, 0x61db4baef759db59, "random"},
    {0x16a84d1546dbf599, 0x77e1cc1ecabde1f1, 0x2b539cf6903b27d8, 0x2856d5cb89cee2f4, "random"},
    {0x3bc9fd256e5d706b, 0x3a839e2806db3e01, 0x3de469073e760f25, 0xf0a1b96634ac3624, "random"},
    {0x11c265a9dd9203d9, 0x5afcb0dd86e5eded, 0x28e0abedf961d2ed, 0x08366c6374aaf271, "random"},
    {0x79cf1a795ba25310, 0x2802a760890721e2, 0x5ce70ce95391b7a8, 0x2259921212588c24, "random"},
    {0x448291e35ac3fa47, 0x2ad52d17e1aa39eb, 0x4240c59d7ad11e45, 0xdaca05b6adf3a64a, "random"},
    {0x12f12bf6db93e4d9, 0xb85bb23d09b99fca, 0x2978151c940c8e8c, 0x7bedbcb77fc6d57a, "random"},
    {0x1f375c8905cabc33, 0xbaaf35513369a241, 0x2f9b2ab4a0cad5e4, 0xd71baad00a2d1254, "random"},
};

TEST(QuadSqrt, GivesTheExactBitsOfTheOperationSequence) {
  for (const BitCase& c : kBitCases) {
    const Pattern r = pattern_of(quad_sqrt(from_pattern(c.x_hi, c.x_lo)));
    EXPECT_EQ(r.hi, c.r_hi) << c.what << std::hex << " x = " << c.x_hi << ' ' << c.x_lo;
    EXPECT_EQ(r.lo, c.r_lo) << c.what << std::hex << " x = " << c.x_hi << ' ' << c.x_lo;
  }
}

TEST(QuadSqrt, RelativeErrorBelow2ToMinus80AcrossTheNormalRange) {
  // sqrtq is within about an ulp (2^-112), far inside the bound checked.
  const QuadValue bound = ldexpq(1, -80);
  std::mt19937_64 rng(0x5EED0003);
  std::uniform_int_distribution<u64> exponent(1, 0x7FFE);
  for (int i = 0; i < 5000; ++i) {
    const u64 hi = (exponent(rng) << 48) | (rng() >> 16);
    const QuadValue x = from_pattern(hi, rng());
    const QuadValue root = sqrtq(x);
    const QuadValue rel = fabsq(quad_sqrt(x) - root) / root;
    ASSERT_LT(rel, bound) << std::hex << "x = " << hi;
  }
}

// Independent of any floating point: the largest k with k * k <= n.
u64 integer_sqrt(u64 n) {
  u64 root = 0;
  for (u64 bit = u64{1} << 31; bit != 0; bit >>= 1) {
    const u64 trial = root | bit;
    if (static_cast<unsigned __int128>(trial) * trial <= n) root = trial;
  }
  return root;
}

u64 truncated_root(u64 n) { return static_cast<u64>(quad_sqrt(static_cast<QuadValue>(n))); }

TEST(QuadSqrt, TruncatesToTheIntegerRootOfNonSquares) {
  // Next to a square the root is closest to an integer: k^2 - 1 and k^2 + 1.
  for (const u64 k : {u64{2}, u64{3}, u64{1000}, u64{65535}, u64{65536}, u64{3037000499},
                      u64{4000000000}, u64{4294967294}, u64{4294967295}}) {
    EXPECT_EQ(truncated_root(k * k - 1), k - 1) << "k = " << k;
    EXPECT_EQ(truncated_root(k * k + 1), k) << "k = " << k;
  }
  EXPECT_EQ(truncated_root(~u64{0}), u64{4294967295}) << "2^64 - 1 = (2^32)^2 - 1";
  EXPECT_EQ(truncated_root(2), u64{1});

  std::mt19937_64 rng(0x5EED0004);
  for (int i = 0; i < 5000; ++i) {
    const u64 n = rng() >> (i % 60);
    const u64 expected = integer_sqrt(n);
    if (expected * expected == n) continue;  // squares are not covered
    ASSERT_EQ(truncated_root(n), expected) << "n = " << n;
  }
}

TEST(QuadSqrt, NegativeIntegersGiveNegativeInfinity) {
  // Negative infinity: sign set, exponent all ones, fraction zero.
  const QuadValue minus_inf = from_pattern(0xffff000000000000, 0);
  for (const std::int64_t n :
       {std::int64_t{-1}, std::int64_t{-2}, std::int64_t{-3}, std::int64_t{-10},
        std::int64_t{-1} << 31, -(std::int64_t{1} << 53) - 1, std::int64_t{-1} << 62, INT64_MIN}) {
    EXPECT_TRUE(quad_sqrt(static_cast<QuadValue>(n)) == minus_inf) << "n = " << n;
  }
  std::mt19937_64 rng(0x5EED0005);
  for (int i = 0; i < 2000; ++i) {
    const auto n = static_cast<std::int64_t>((rng() >> (i % 63)) | (u64{1} << 63));
    ASSERT_TRUE(quad_sqrt(static_cast<QuadValue>(n)) == minus_inf) << "n = " << n;
  }
}

TEST(QuadSqrt, SameBitsAsTheLandedFormForEveryKindOfInput) {
  // Every exponent field with both signs and a few fractions (the field's
  // ends 0, 1, 0x7FFE and 0x7FFF are where the halving must fall back to the
  // multiplication: zero, subnormals, the smallest normals, infinity, NaN),
  // then integers as the mixer converts them.
  std::mt19937_64 rng(0x5EED0006);
  std::vector<QuadValue> inputs;
  for (u64 e = 0; e <= 0x7FFF; ++e) {
    for (const u64 sign : {u64{0}, u64{1} << 63}) {
      const u64 top = sign | (e << 48);
      for (const Pattern f : {Pattern{0, 0}, Pattern{1, 0}, Pattern{~u64{0}, 0xFFFFFFFFFFFF},
                              Pattern{0, 0x800000000000}, Pattern{rng(), rng() >> 16}}) {
        inputs.push_back(from_pattern(top | f.hi, f.lo));
      }
    }
  }
  for (int i = 0; i < 20000; ++i) {
    inputs.push_back(static_cast<QuadValue>(rng() >> (i % 64)));
    inputs.push_back(static_cast<QuadValue>(static_cast<std::int64_t>(rng()) >> (i % 64)));
  }
  for (const QuadValue x : inputs) {
    const Pattern got = pattern_of(quad_sqrt(x));
    const Pattern want = pattern_of(landed_quad_sqrt(x));
    const Pattern px = pattern_of(x);
    ASSERT_TRUE(got.hi == want.hi && got.lo == want.lo)
        << std::hex << "x = " << px.hi << ' ' << px.lo << ": " << got.hi << ' ' << got.lo
        << " against " << want.hi << ' ' << want.lo;
  }
}

TEST(QuadSqrt, RaisesTheFlagsItsContractStates) {
  // The flags of one call: none where the contract says integer code
  // computes it; elsewhere from how IEEE 754 rounds each step (the
  // operators' soft-float raises them), the steps as the rows of kBitCases
  // follow them.
  struct FlagCase {
    u64 x_hi, x_lo;
    int flags;
    const char* why;
  };
  const FlagCase cases[] = {
      {0x4000000000000000, 0, 0, "2: positive normal, computed in integer code"},
      {0x7ffeffffffffffff, ~u64{0}, 0, "largest finite: the same"},
      {0x0000000000000000, 0, 0, "+0: worked out in integer code"},
      {0x8000000000000000, 0, 0, "-0: the same"},
      {0xbff5000000000000, 0, 0, "-2^-10: the same"},
      {0xbffb999999999999, 0x999999999999999a, FE_UNDERFLOW | FE_INEXACT,
       "-0.1, on the operators: its estimate is subnormal, hx * y0 and p underflow"},
      {0x0000000000000000, 1, FE_UNDERFLOW | FE_INEXACT,
       "smallest subnormal, on the operators: hx = 2^-16495 rounds to 0"},
      {0x0000000000000000, 3, 0, "three times it: its half, a tie, in integer code"},
      {0x0001000000000000, 0, 0, "2^-16382, field 1: its half subnormal, in integer code"},
      {0xbfff000000000000, 0, 0, "-1: -inf given, not overflowed to"},
      {0x7fff000000000000, 0, 0, "+inf: the default NaN given"},
      {0xffff000000000000, 0, 0, "-inf: the same"},
      {0x7fff812345678abc, 0xdef0123456789abc, 0, "quiet NaN: carried, no flag"},
      {0x7fff000000000000, 1, 0, "signaling NaN: quieted by setting its bit"},
      {0xbffcdd6a18f6a6f5, 0x39b3e05ca09f9f7e, FE_DIVBYZERO,
       "estimate -0, on the operators: 1 / -0, all else exact"},
  };
  constexpr int kWatched = FE_INVALID | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT | FE_DIVBYZERO;
  for (const FlagCase& c : cases) {
    const QuadValue x = from_pattern(c.x_hi, c.x_lo);
    std::feclearexcept(FE_ALL_EXCEPT);
    // Stored, so that the call is made here, between the two.
    volatile QuadValue r = quad_sqrt(x);
    const int raised = std::fetestexcept(kWatched);
    static_cast<void>(r);
    EXPECT_EQ(raised, c.flags) << c.why;
  }
}

TEST(QuadSqrt, RootOfZeroIsATinyPositiveValue) {
  // Not zero: 1 / (1.5 * magic) halved three times, about 2^-8195.1.
  const QuadValue r = quad_sqrt(0);
  EXPECT_GT(r, 0);
  EXPECT_NEAR(static_cast<double>(log2q(r)), -8195.1, 0.05);
}

}  // namespace
