// The levels of complement_product, shared by the routine and by a test that
// counts the general levels it runs. Not a public interface: include
// numeric/numeric.h for the routine.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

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

// The six small cases, tested in order, are a = 1: ~b; a = 0: ~0; a = 2:
// ~(2b); b = 1: ~a; b = 0: ~0; b = 2: ~(2a). Each is ~(a * b) with one
// operand 0, 1 or 2, so one multiplication by that operand settles whichever
// rule decides, without a chain of data-dependent branches or selects.
// Precondition: a <= 2 or b <= 2.
inline u64 small_case(u64 a, u64 b) { return ~(a * b); }

template <int Level, typename Observer>
u64 split_level(u64 a, u64 b);

// One call of the recursion at nesting Level (1 for the top-level call).
// Small cases are settled inline, without a call. Each level is a separate
// instantiation, so each has its own branches for the branch predictor: small
// cases are rare near the top and common near the bottom. Past kMaxLevels
// the general case is not instantiated, and a pair that still needed it would
// be settled by the native product: right in value, so only the Observer's
// count of general levels can show a bound that is too small.
template <int Level, typename Observer>
inline u64 settle(u64 a, u64 b) {
  if constexpr (Level <= kMaxLevels) {
    if (std::min(a, b) > 2) return split_level<Level, Observer>(a, b);
  }
  return small_case(a, b);
}

// Precondition: a >= 3 and b >= 3.
template <int Level, typename Observer>
u64 split_level(u64 a, u64 b) {
  Observer::general(Level);
  // The smaller of the two leading-zero counts; a | b is not zero.
  const int z = std::countl_zero(a | b);
  const unsigned s = static_cast<unsigned>(64 - z) / 2;  // 1 <= s <= 32

  const u64 a1 = a >> s;
  const u64 a0 = a ^ (a1 << s);
  const u64 b1 = b >> s;
  const u64 b0 = b ^ (b1 << s);

  const u64 e = settle<Level + 1, Observer>(a1, b1);
  const u64 h = settle<Level + 1, Observer>(a1 + a0, b1 + b0);
  const u64 l = settle<Level + 1, Observer>(a0, b0);

  // e, h and l are complements (-p - 1), so this is a1*b0 + a0*b1.
  const u64 m = e - h + l + 1;
  // Two shifts by s, not one by 2s: at s = 32 one shift would be by 64.
  return ~(~l + (m << s) + ((~e << s) << s));
}


// An Observer that sees nothing: the routine's own.
struct Unobserved {
  static void general(int) {}
};

}  // namespace complement_product_levels
