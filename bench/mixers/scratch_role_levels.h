// Scratch: the levels of complement_product with each site's form chosen by a
// configuration C, keyed by level and by the role of the node (1 high, 2 sum,
// 3 low, 0 the top) and of its parent. Not part of the program.
#pragma once

#include <cstdint>

#include "numeric/complement_product_levels.h"

namespace scratch_role {

using u64 = std::uint64_t;
namespace cpl = quillobrantix::complement_product_levels;
using cpl::combine;
using cpl::is_general;
using cpl::kBottomFrom;
using cpl::kMaxLevels;
using cpl::small_case;

// Select without a branch: an and-mask, or a multiply by the flag (which a
// compiler cannot turn back into a branch as readily).
inline u64 sel_mask(bool c, u64 x, u64 y) {
  const u64 m = u64{0} - static_cast<u64>(c);
  return (x & m) | (y & ~m);
}
inline u64 sel_mul(bool c, u64 x, u64 y) { return y + (x - y) * static_cast<u64>(c); }

template <class C>
inline u64 sel(bool c, u64 x, u64 y) {
  if constexpr (C::kMulSelect) {
    return sel_mul(c, x, y);
  } else {
    return sel_mask(c, x, y);
  }
}

// A test hinted with C's probability for its site, or not at all (p < 0).
template <class C, int Level, int Role, int PRole>
[[gnu::always_inline]] inline bool hinted(bool c) {
  constexpr double p = C::template prob<Level, Role, PRole>();
  if constexpr (p < 0) {
    return c;
  } else {
    return __builtin_expect_with_probability(c, 1, C::template prob<Level, Role, PRole>());
  }
}

template <class C, int Level, int Role, int PRole>
[[gnu::always_inline]] inline bool hinted8(bool c) {
  if constexpr (C::template prob8<Level, Role, PRole>() < 0) {
    return c;
  } else {
    return __builtin_expect_with_probability(c, 1, C::template prob8<Level, Role, PRole>());
  }
}

// The general flag without a branch the compiler would rather emit.
inline bool general_flag(u64 a, u64 b) { return (a > 2) & (b > 2); }

template <int Level, class Obs>
[[gnu::always_inline]] inline u64 split_3_or_4_raw(u64 a, u64 b) {
  const u64 a1 = a >> 1;
  const u64 a0 = a & 1;
  const u64 b1 = b >> 1;
  const u64 b0 = b & 1;
  return combine(small_case(a1, b1), small_case(a1 + a0, b1 + b0), small_case(a0, b0), 1);
}

// A part of a split_below_8 (operands 1 to 4): general only as 3 or 4.
template <class C, int Level, int Role, int PRole, class Obs>
[[gnu::always_inline]] inline u64 part_below_8(u64 a, u64 b) {
  if constexpr (C::template bf6<Level, Role, PRole>()) {
    const bool g = general_flag(a, b);
    if (g) Obs::general(Level);
    return sel<C>(g, split_3_or_4_raw<Level, Obs>(a, b), small_case(a, b));
  } else {
    if (hinted<C, Level, Role, PRole>(is_general(a, b))) {
      Obs::general(Level);
      return split_3_or_4_raw<Level, Obs>(a, b);
    }
    return small_case(a, b);
  }
}

template <class C, int Level, int Role, int PRole, class Obs>
[[gnu::always_inline]] inline u64 split_below_8(u64 a, u64 b) {
  Obs::general(Level);
  const u64 a1 = a >> 1;
  const u64 a0 = a & 1;
  const u64 b1 = b >> 1;
  const u64 b0 = b & 1;
  if constexpr (C::kSumFirst) {
    // A general high part has a general sum (a1 + a0 >= a1), so the high
    // part is tested only when the sum is general.
    const u64 as = a1 + a0;
    const u64 bs = b1 + b0;
    if (hinted<C, Level + 1, 2, Role>(is_general(as, bs))) {
      Obs::general(Level + 1);
      const u64 h = split_3_or_4_raw<Level + 1, Obs>(as, bs);
      const u64 e = part_below_8<C, Level + 1, 1, Role, Obs>(a1, b1);
      return combine(e, h, small_case(a0, b0), 1);
    }
    return combine(small_case(a1, b1), small_case(as, bs), small_case(a0, b0), 1);
  } else {
    const u64 e = part_below_8<C, Level + 1, 1, Role, Obs>(a1, b1);
    const u64 h = part_below_8<C, Level + 1, 2, Role, Obs>(a1 + a0, b1 + b0);
    return combine(e, h, small_case(a0, b0), 1);
  }
}

template <class C, int Level, int Role, int PRole, class Obs>
u64 split_level(u64 a, u64 b);

template <class C, int Level, int Role, int PRole, class Obs>
[[gnu::always_inline]] inline u64 settle(u64 a, u64 b) {
  if constexpr (Level >= kBottomFrom && C::template bf5<Level, Role, PRole>()) {
    // Operands below 8 settled without a branch on their kind; a general
    // pair with a larger operand goes to the full level.
    const bool g = general_flag(a, b);
    const bool big = (a | b) > 7;
    if (__builtin_expect(g & big, 0)) {
      if constexpr (Level < kMaxLevels - 1) return split_level<C, Level, Role, PRole, Obs>(a, b);
    }
    if (g) Obs::general(Level);
    const u64 a1 = a >> 1;
    const u64 a0 = a & 1;
    const u64 b1 = b >> 1;
    const u64 b0 = b & 1;
    const u64 e = part_below_8<C, Level + 1, 1, Role, Obs>(a1, b1);
    const u64 h = part_below_8<C, Level + 1, 2, Role, Obs>(a1 + a0, b1 + b0);
    const u64 split = combine(e, h, small_case(a0, b0), 1);
    return sel<C>(g, split, small_case(a, b));
  } else {
    if (hinted<C, Level, Role, PRole>(is_general(a, b))) {
      if constexpr (C::template bottom<Level, Role, PRole>()) {
        if (hinted8<C, Level, Role, PRole>((a | b) <= 7))
          return split_below_8<C, Level, Role, PRole, Obs>(a, b);
      }
      if constexpr (Level < kMaxLevels - 1) return split_level<C, Level, Role, PRole, Obs>(a, b);
    }
    return small_case(a, b);
  }
}

template <class C, int Level, int Role, int PRole, class Obs>
[[gnu::always_inline]] inline u64 split_level_body(u64 a, u64 b) {
  Obs::general(Level);
  const int z = __builtin_clzll(a | b);
  const unsigned s = static_cast<unsigned>(64 - z) / 2;
  const u64 a1 = a >> s;
  const u64 a0 = a ^ (a1 << s);
  const u64 b1 = b >> s;
  const u64 b0 = b ^ (b1 << s);
  const u64 e = settle<C, Level + 1, 1, Role, Obs>(a1, b1);
  const u64 h = settle<C, Level + 1, 2, Role, Obs>(a1 + a0, b1 + b0);
  const u64 l = settle<C, Level + 1, 3, Role, Obs>(a0, b0);
  return combine(e, h, l, s);
}

template <class C, int Level, int Role, int PRole, class Obs>
[[gnu::noinline]] u64 split_level_call(u64 a, u64 b) {
  return split_level_body<C, Level, Role, PRole, Obs>(a, b);
}

template <class C, int Level, int Role, int PRole, class Obs>
[[gnu::always_inline]] inline u64 split_level(u64 a, u64 b) {
  if constexpr (Level % 2 == 1) {
    // Out of line: one copy per role (and parent role) only where C asks.
    constexpr int R = C::template spec_role<Level>() ? Role : 0;
    constexpr int PR = C::template spec_parent<Level>() ? PRole : 0;
    return split_level_call<C, Level, R, PR, Obs>(a, b);
  } else {
    return split_level_body<C, Level, Role, PRole, Obs>(a, b);
  }
}

// Defaults: today's forms.
struct Today {
  static constexpr bool kMulSelect = false;
  static constexpr bool kSumFirst = false;
  template <int L, int R, int P>
  static constexpr bool bf6() {
    return false;
  }
  template <int L, int R, int P>
  static constexpr bool bf5() {
    return false;
  }
  template <int L, int R, int P>
  static constexpr double prob() {
    return -1.0;
  }
  template <int L, int R, int P>
  static constexpr bool bottom() {
    return L >= kBottomFrom;
  }
  template <int L, int R, int P>
  static constexpr double prob8() {
    return -1.0;
  }
  template <int L>
  static constexpr bool spec_role() {
    return false;
  }
  template <int L>
  static constexpr bool spec_parent() {
    return false;
  }
};

}  // namespace scratch_role
