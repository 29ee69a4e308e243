// Inputs for comparing quad_sqrt's integer path with the landed form of the
// routine (tests/oracles), the comparison itself, and a replay of the
// operation sequence that tells which operations fell exactly halfway.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <random>

#include "landed_quad_sqrt.h"
#include "numeric/numeric.h"
#include "numeric/quad_sqrt_paths.h"

using namespace quillobrantix;

namespace quad_sqrt_sample {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

inline QuadValue from_bits(u64 hi, u64 lo) { return std::bit_cast<QuadValue>(QuadBits{lo, hi}); }
inline QuadBits bits_of(QuadValue v) { return std::bit_cast<QuadBits>(v); }

// The families of inputs, taken in turn.
enum Family : unsigned {
  kRandomPattern,     // every exponent field in turn, random fraction, one in eight negative
  kInteger,           // 64-bit words of every magnitude, as the root search converts them
  kNearSquare,        // squares and their neighbours, exact and rounded
  kExponentLimit,     // the ends of the exponent field, with extreme fractions
  kShortSignificand,  // 1 to 21 significant bits: products and sums fall halfway
  kFamilies,
};

inline QuadValue random_integer(std::mt19937_64& rng) {
  const u64 n = rng() >> (rng() % 64);
  switch (rng() % 4) {
    case 0:
      return static_cast<QuadValue>(n);
    case 1: {  // a power of two and its neighbours
      const u64 p = u64{1} << (rng() % 64);
      return static_cast<QuadValue>(p + (rng() % 3) - 1);
    }
    case 2:
      return static_cast<QuadValue>(static_cast<std::int64_t>(n | (u64{1} << 63)));
    default:
      return static_cast<QuadValue>(n | 1);
  }
}

inline QuadValue near_square(std::mt19937_64& rng) {
  const u64 k = (rng() >> (rng() % 64)) | 1;
  auto delta = static_cast<int>(rng() % 5) - 2;
  if (k < (u64{1} << 56)) {  // k^2 + delta is exact in 113 bits
    const u128 square = static_cast<u128>(k) * k;
    if (k == 1) delta = delta < 0 ? -delta : delta;
    return static_cast<QuadValue>(square + static_cast<u128>(static_cast<std::int64_t>(delta)));
  }
  // The rounded square and the patterns next to it.
  const QuadValue square = static_cast<QuadValue>(k) * static_cast<QuadValue>(k);
  const QuadBits b = bits_of(square);
  const u128 pattern = ((static_cast<u128>(b.hi) << 64) | b.lo) +
                       static_cast<u128>(static_cast<std::int64_t>(delta));
  return from_bits(static_cast<u64>(pattern >> 64), static_cast<u64>(pattern));
}

inline QuadValue exponent_limit(std::mt19937_64& rng) {
  constexpr u64 kFields[] = {0, 1, 2, 3, 4, 0x7FFB, 0x7FFC, 0x7FFD, 0x7FFE, 0x7FFF};
  const u64 field = kFields[rng() % std::size(kFields)];
  const u64 sign = rng() % 16 == 0 ? u64{1} << 63 : 0;
  constexpr u64 kTop = (u64{1} << 48) - 1;
  const QuadBits fractions[] = {{0, 0},
                                {1, 0},
                                {~u64{0}, kTop},
                                {~u64{1}, kTop},
                                {0, u64{1} << 47},
                                {rng(), rng() >> 16},
                                {rng(), rng() >> 16},
                                {~u64{0}, rng() >> 16}};
  const QuadBits f = fractions[rng() % std::size(fractions)];
  return from_bits(sign | (field << 48) | f.hi, f.lo);
}

inline QuadValue short_significand(std::mt19937_64& rng) {
  const u64 field = rng() % 0x7FFE + 1;
  // One in four is 1.5 times a power of two, where hx * y0 can fall halfway.
  const unsigned fraction_bits = rng() % 4 == 0 ? 1 : static_cast<unsigned>(rng() % 21);
  const u64 fraction = fraction_bits == 0 ? 0 : (rng() | 1) << (64 - fraction_bits);
  return from_bits((field << 48) | (fraction >> 16), fraction << 48);
}

// Returns: the i-th input, of family i % kFamilies.
inline QuadValue sample_input(u64 i, std::mt19937_64& rng) {
  switch (i % kFamilies) {
    case kRandomPattern: {
      const u64 field = (i / kFamilies) % 0x8000;
      const u64 sign = rng() % 8 == 0 ? u64{1} << 63 : 0;
      return from_bits(sign | (field << 48) | (rng() >> 16), rng());
    }
    case kInteger:
      return random_integer(rng);
    case kNearSquare:
      return near_square(rng);
    case kExponentLimit:
      return exponent_limit(rng);
    default:
      return short_significand(rng);
  }
}

// The rounded operations of the sequence that can fall halfway (a quotient of
// 113-bit values never does).
enum TieSite : unsigned { kHxY0, kP, kDifference, kY1, kQ, kSum1, kSum2, kSum3, kTieSites };

struct TieCounts {
  u64 rounded_up[kTieSites];
  u64 rounded_down[kTieSites];
};

// Returns: true if s, the rounded result, lies exactly halfway from the exact
// value s + err to s's neighbour on that side (s positive and normal).
inline bool halfway(QuadValue s, QuadValue err) {
  if (err == 0) return false;
  const QuadBits b = bits_of(s);
  const u128 pattern = (static_cast<u128>(b.hi) << 64) | b.lo;
  const u128 next = err > 0 ? pattern + 1 : pattern - 1;
  const QuadValue neighbour = from_bits(static_cast<u64>(next >> 64), static_cast<u64>(next));
  return neighbour - s == 2 * err;  // both sides exact
}

// The exact error of a + b (Knuth's two-sum) and of a * b (Dekker's product
// with Veltkamp's split at 57 bits), in binary128 itself.
inline QuadValue sum_error(QuadValue a, QuadValue b, QuadValue s) {
  const QuadValue bb = s - a;
  return (a - (s - bb)) + (b - bb);
}
inline QuadValue product_error(QuadValue a, QuadValue b, QuadValue p) {
  const QuadValue split = static_cast<QuadValue>((u64{1} << 57) + 1);
  const QuadValue ga = split * a;
  const QuadValue ah = ga - (ga - a);
  const QuadValue al = a - ah;
  const QuadValue gb = split * b;
  const QuadValue bh = gb - (gb - b);
  const QuadValue bl = b - bh;
  return (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
}

inline void count_tie(TieCounts& counts, TieSite site, QuadValue s, QuadValue err) {
  if (!halfway(s, err)) return;
  ++(err < 0 ? counts.rounded_up : counts.rounded_down)[site];
}

// Every value of the sequence as the binary128 operators give it.
struct ReplayedSteps {
  QuadValue y0, hx, hx_y0, p, difference, y1, r, q, sum1, s1, quotient2, sum2, s2, quotient3, sum3,
      s3;
};

// Returns: every value of the sequence for positive normal x, computed as
// landed_quad_sqrt computes it, counting the operations that fell halfway in
// *ties unless it is null.
inline ReplayedSteps replay_sequence(QuadValue x, TieCounts* ties) {
  TieCounts unused{};
  TieCounts& counts = ties != nullptr ? *ties : unused;
  const bool count = ties != nullptr;
  const QuadValue half = 0.5;
  const QuadValue three_halves = 1.5;
  ReplayedSteps v{};
  v.y0 = std::bit_cast<QuadValue>(estimate_inverse_root(bits_of(x)));
  v.hx = x * half;
  v.hx_y0 = v.hx * v.y0;
  if (count) count_tie(counts, kHxY0, v.hx_y0, product_error(v.hx, v.y0, v.hx_y0));
  v.p = v.hx_y0 * v.y0;
  if (count) count_tie(counts, kP, v.p, product_error(v.hx_y0, v.y0, v.p));
  v.difference = three_halves - v.p;
  if (count)
    count_tie(counts, kDifference, v.difference, sum_error(three_halves, -v.p, v.difference));
  v.y1 = v.difference * v.y0;
  if (count) count_tie(counts, kY1, v.y1, product_error(v.difference, v.y0, v.y1));
  v.r = 1 / v.y1;
  v.q = v.y1 * x;
  if (count) count_tie(counts, kQ, v.q, product_error(v.y1, x, v.q));
  v.sum1 = v.r + v.q;
  if (count) count_tie(counts, kSum1, v.sum1, sum_error(v.r, v.q, v.sum1));
  v.s1 = v.sum1 * half;
  v.quotient2 = x / v.s1;
  v.sum2 = v.quotient2 + v.s1;
  if (count) count_tie(counts, kSum2, v.sum2, sum_error(v.quotient2, v.s1, v.sum2));
  v.s2 = v.sum2 * half;
  v.quotient3 = x / v.s2;
  v.sum3 = v.quotient3 + v.s2;
  if (count) count_tie(counts, kSum3, v.sum3, sum_error(v.quotient3, v.s2, v.sum3));
  v.s3 = v.sum3 * half;
  return v;
}

// Success if quad_sqrt gives the landed form's bits for x; the path for the
// kinds worked out once takes x exactly when its contract says and then gives
// the landed form's bits; and the integer path takes x exactly when x is
// positive with an exponent field of 2 to 0x7FFE and then gives the landed form's result and every
// value of the replayed sequence bit for bit (a step done in another order or on other operands
// seldom shows in the result, which the later steps correct).
inline ::testing::AssertionResult paths_agree(QuadValue x) {
  const QuadBits xb = bits_of(x);
  const QuadBits want = bits_of(landed_quad_sqrt(x));
  const QuadBits routine = bits_of(quad_sqrt(x));
  QuadValue root = 0;
  const bool taken = quad_sqrt_by_integers(x, &root);
  const u64 field = xb.hi >> 48;  // the sign included
  const bool must_take = field >= 2 && field <= 0x7FFE;
  auto failure = [&]() {
    return ::testing::AssertionFailure() << std::hex << "x = " << xb.hi << ' ' << xb.lo << ": ";
  };
  if (routine.hi != want.hi || routine.lo != want.lo) {
    return failure() << "quad_sqrt " << routine.hi << ' ' << routine.lo << ", landed " << want.hi
                     << ' ' << want.lo;
  }
  if (taken != must_take)
    return failure() << "integer path " << (taken ? "took" : "refused") << " it";
  QuadValue outside = 0;
  const bool outside_taken = quad_sqrt_outside_normals(x, &outside);
  const u64 y0_field = (estimate_inverse_root(xb).hi >> 48) & 0x7FFF;
  const bool negative = (xb.hi >> 63) != 0;
  const u64 exponent = field & 0x7FFF;
  const bool zero = (xb.hi << 1) == 0 && xb.lo == 0;
  const bool smallest_subnormal = xb.hi == 0 && xb.lo == 1;
  const bool must_take_outside =
      exponent == 0x7FFF || (negative && exponent >= 0x3FFF) ||
      ((zero || (negative && exponent <= 0x3FFB)) && y0_field != 0 && y0_field != 0x7FFF) ||
      (!negative && exponent <= 1 && !zero && !smallest_subnormal);
  if (outside_taken != must_take_outside)
    return failure() << "outside path " << (outside_taken ? "took" : "refused") << " it";
  if (outside_taken) {
    const QuadBits got = bits_of(outside);
    if (got.hi != want.hi || got.lo != want.lo) {
      return failure() << "outside path " << got.hi << ' ' << got.lo << ", landed " << want.hi
                       << ' ' << want.lo;
    }
  }
  if (!taken) return ::testing::AssertionSuccess();
  const QuadBits got = bits_of(root);
  if (got.hi != want.hi || got.lo != want.lo) {
    return failure() << "integer path " << got.hi << ' ' << got.lo << ", landed " << want.hi << ' '
                     << want.lo;
  }
  QuadSqrtSteps steps{};
  if (!quad_sqrt_steps_by_integers(x, &steps)) return failure() << "steps refused";
  const ReplayedSteps replay = replay_sequence(x, nullptr);
  const struct {
    UnpackedQuad QuadSqrtSteps::*integer;
    QuadValue ReplayedSteps::*replayed;
    const char* name;
  } kSteps[] = {
      {&QuadSqrtSteps::y0, &ReplayedSteps::y0, "y0"},
      {&QuadSqrtSteps::hx, &ReplayedSteps::hx, "hx"},
      {&QuadSqrtSteps::hx_y0, &ReplayedSteps::hx_y0, "hx * y0"},
      {&QuadSqrtSteps::p, &ReplayedSteps::p, "p"},
      {&QuadSqrtSteps::difference, &ReplayedSteps::difference, "1.5 - p"},
      {&QuadSqrtSteps::y1, &ReplayedSteps::y1, "y1"},
      {&QuadSqrtSteps::r, &ReplayedSteps::r, "r"},
      {&QuadSqrtSteps::q, &ReplayedSteps::q, "q"},
      {&QuadSqrtSteps::sum1, &ReplayedSteps::sum1, "r + q"},
      {&QuadSqrtSteps::s1, &ReplayedSteps::s1, "s1"},
      {&QuadSqrtSteps::quotient2, &ReplayedSteps::quotient2, "x / s1"},
      {&QuadSqrtSteps::sum2, &ReplayedSteps::sum2, "x / s1 + s1"},
      {&QuadSqrtSteps::s2, &ReplayedSteps::s2, "s2"},
      {&QuadSqrtSteps::quotient3, &ReplayedSteps::quotient3, "x / s2"},
      {&QuadSqrtSteps::sum3, &ReplayedSteps::sum3, "x / s2 + s2"},
      {&QuadSqrtSteps::s3, &ReplayedSteps::s3, "s3"},
  };
  for (const auto& step : kSteps) {
    const QuadBits a = pack_quad(steps.*step.integer);
    const QuadBits b = bits_of(replay.*step.replayed);
    if (a.hi != b.hi || a.lo != b.lo) {
      return failure() << step.name << ": integer path " << a.hi << ' ' << a.lo << ", operators "
                       << b.hi << ' ' << b.lo;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quad_sqrt_sample
