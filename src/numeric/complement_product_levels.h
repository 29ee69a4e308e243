// The levels of complement_product, shared by the routine and by a test that
// counts the general levels it runs. Not a public interface: include
// numeric/numeric.h for the routine.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quillobrantix {

namespace complement_product_levels {

using u64 = std::uint64_t;

// Nested general levels at most. A split of L-bit operands gives parts of at
// most ceil(L/2) + 1 bits (the sums a1 + a0), so from 64 bits the general
// levels shrink to 33, 18, 10, 6, 4 and 3 bits. Operands of 3 bits (at most 7)
// have general sub-products only with operands 3 or 4, whose parts are all 2
// or less: two levels more at most.
constexpr int max_levels() {
  int bits = 64;
  int levels = 0;
  while (bits > 3) {
    bits = (bits + 1) / 2 + 1;
    ++levels;
  }
  return levels + 2;
}
constexpr int kMaxLevels = max_levels();
static_assert(kMaxLevels == 8);

// From this level on, a general level whose operands are both at most 7 is
// settled by split_below_8. Above it such levels are few (about one in nine
// at level 4 on the ratio mixer's operands), and testing for them cost more
// than it saved.
constexpr int kBottomFrom = 5;

// The six small cases, tested in order, are a = 1: ~b; a = 0: ~0; a = 2:
// ~(2b); b = 1: ~a; b = 0: ~0; b = 2: ~(2a). Each is ~(a * b) with one
// operand 0, 1 or 2, so one multiplication by that operand settles whichever
// rule decides, without a chain of data-dependent branches or selects.
// Precondition: a <= 2 or b <= 2.
inline u64 small_case(u64 a, u64 b) { return ~(a * b); }

// Both operands 3 or more: the general case, at nesting Level. One test
// makes one branch; a > 2 && b > 2 may become two, each as hard to predict.
// At the top level the smaller operand is compared. Below it every operand
// is a part of a split or the sum of two, under 2^33 + 2 (a split of 64 bits
// leaves parts below 2^32), so a - 3 has its top bit set exactly when a < 3,
// and one OR of the two differences tells both. With the combination below
// it cut g++'s instructions a product by some 17 % and its spills by half
// (clang++'s hardly moved); the figures are in docs/performance.md.
template <int Level>
inline bool is_general(u64 a, u64 b) {
  if constexpr (Level >= 2) {
    return static_cast<std::int64_t>((a - 3) | (b - 3)) >= 0;
  } else {
    return std::min(a, b) > 2;
  }
}

// The result from the three sub-products of a split at s.
inline u64 combine(u64 e, u64 h, u64 l, unsigned s) {
  // With m = e - h + l + 1 (e, h and l are complements, -p - 1, so m is
  // a1*b0 + a0*b1), the result is ~(~l + (m << s) + ((~e << s) << s)); the
  // high term is shifted by s twice, not by 2s once, which at s = 32 would
  // be a shift by 64. Modulo 2^64, ~x = -x - 1 and x << s = x * 2^s, so with
  // e1 = e + 1 (that is, -~e) it is
  //   -(-l - 1 + m 2^s - e1 2^2s) - 1 = l - m 2^s + e1 2^2s
  //   = l + (e1 2^s - e1 + h - l) 2^s,
  // the same value for every e, h, l and s, with the high term still shifted
  // by s twice. Both compilers fold the small cases' complements through
  // this form; through the first, g++ did not.
  const u64 e1 = e + 1;
  return l + ((((e1 << s) - e1) + h - l) << s);
}

// The two deepest kinds of general level, written out for the operands they
// can have: nearly half of the general levels on the ratio mixer's operands
// are of these kinds. A call to a general level costs more in saved
// registers than such a level's own work, so these are always inlined, and
// so is every other level but the out-of-line ones (see split_level).

// A general level whose operands are 3 or 4. Their bit length is 2 or 3, so
// s = 1, and all three parts (1 or 2, the sums 2, the low bits 0 or 1) are
// small cases with the first operand deciding.
template <int Level, typename Observer>
[[gnu::always_inline]] inline u64 split_3_or_4(u64 a, u64 b) {
  Observer::general(Level);
  const u64 a1 = a >> 1;
  const u64 a0 = a & 1;
  const u64 b1 = b >> 1;
  const u64 b0 = b & 1;
  return combine(small_case(a1, b1), small_case(a1 + a0, b1 + b0), small_case(a0, b0), 1);
}

// A general level whose operands are 3 to 7: s = 1 again. The high parts are
// 1 to 3, general only when both are 3; the sums are 2 to 4; the low parts,
// 0 or 1, are small cases. A general part is one of 3 or 4.
template <int Level, typename Observer>
[[gnu::always_inline]] inline u64 split_below_8(u64 a, u64 b) {
  Observer::general(Level);
  const u64 a1 = a >> 1;
  const u64 a0 = a & 1;
  const u64 b1 = b >> 1;
  const u64 b0 = b & 1;
  const u64 as = a1 + a0;
  const u64 bs = b1 + b0;
  const u64 e = is_general<Level + 1>(a1, b1) ? split_3_or_4<Level + 1, Observer>(a1, b1)
                                              : small_case(a1, b1);
  const u64 h = is_general<Level + 1>(as, bs) ? split_3_or_4<Level + 1, Observer>(as, bs)
                                              : small_case(as, bs);
  const u64 l = small_case(a0, b0);
  return combine(e, h, l, 1);
}

template <int Level, typename Observer>
u64 split_level(u64 a, u64 b);

// One call of the recursion at nesting Level (1 for the top-level call),
// always inlined into its caller: small cases are settled without a call, and
// each level is a separate instantiation with branches of its own for the
// branch predictor (small cases are rare near the top and common near the
// bottom). Operands at level kMaxLevels - 1 have at most 3 bits, so the
// general levels there and below are all split_below_8's; were the bound too
// small, a pair that still needed another kind would be settled by the
// native product: right in value, so only the Observer's count of general
// levels can show it.
template <int Level, typename Observer>
[[gnu::always_inline]] inline u64 settle(u64 a, u64 b) {
  if (is_general<Level>(a, b)) {
    if constexpr (Level >= kBottomFrom) {
      if ((a | b) <= 7) return split_below_8<Level, Observer>(a, b);
    }
    if constexpr (Level < kMaxLevels - 1) return split_level<Level, Observer>(a, b);
  }
  return small_case(a, b);
}

// A general level: split at half the longer operand's bit length, three
// sub-products in the recursion's order (high, sum, low). Precondition:
// a >= 3 and b >= 3.
template <int Level, typename Observer>
[[gnu::always_inline]] inline u64 split_level_body(u64 a, u64 b) {
  Observer::general(Level);
  // The smaller of the two leading-zero counts. a | b is not zero, so the
  // builtin is defined; std::countl_zero would test for zero first on
  // processors without lzcnt.
  const int z = __builtin_clzll(a | b);
  const unsigned s = static_cast<unsigned>(64 - z) / 2;  // 1 <= s <= 32

  const u64 a1 = a >> s;
  const u64 a0 = a ^ (a1 << s);
  const u64 b1 = b >> s;
  const u64 b0 = b ^ (b1 << s);

  const u64 e = settle<Level + 1, Observer>(a1, b1);
  const u64 h = settle<Level + 1, Observer>(a1 + a0, b1 + b0);
  const u64 l = settle<Level + 1, Observer>(a0, b0);
  return combine(e, h, l, s);
}

// Odd levels are functions of their own, and each inlines the even level
// below it: two levels per call, so that the registers saved at a call are
// paid once for up to four general levels, while a function stays small
// enough for its registers. Calls go only to levels 3 and 5 (and 1, the top).
//
// Each starts on a 64-byte boundary. Where these functions fell moved the
// ratio mixer's pass by up to 15 % from one build to the next with either
// compiler (the branch predictor sees the branches by their addresses); so
// aligned, it was at or near its fastest with both.
template <int Level, typename Observer>
[[gnu::noinline, gnu::aligned(64)]] u64 split_level_call(u64 a, u64 b) {
  return split_level_body<Level, Observer>(a, b);
}

template <int Level, typename Observer>
[[gnu::always_inline]] inline u64 split_level(u64 a, u64 b) {
  if constexpr (Level % 2 == 1) {
    return split_level_call<Level, Observer>(a, b);
  } else {
    return split_level_body<Level, Observer>(a, b);
  }
}

// An Observer that sees nothing: the routine's own.
struct Unobserved {
  static void general(int) {}
};

}  // namespace complement_product_levels

}  // namespace quillobrantix
