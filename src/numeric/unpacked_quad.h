// Binary128 arithmetic on positive normal values kept apart as a significand
// and an exponent, for sequences of operations that would otherwise unpack and
// repack every operand in the compiler's soft-float calls. Each operation
// rounds as binary128 does (to nearest, ties to even), so a sequence gives the
// same bits as the same sequence on QuadValue, as long as every value stays
// positive and normal: the caller checks that with unpacked_in_normal_range
// and takes the QuadValue operations wherever it might not.
//
// Precondition of every operation below: its operands' significands lie in
// [2^112, 2^113), as unpack_quad and the operations themselves leave them.
//
// The operations are always inlined: a record of 32 bytes is passed and
// returned in memory, which a call per operation would add to every step
// (clang++ leaves the larger ones out of line otherwise).
#pragma once

#include <cstdint>
#include <type_traits>

namespace quillobrantix {

// The 113-bit significand, leading bit included, in one 128-bit word.
__extension__ typedef unsigned __int128 QuadSignificand;

// value = significand * 2^(exponent - 112), significand in [2^112, 2^113).
struct UnpackedQuad {
  QuadSignificand significand;
  std::int32_t exponent;  // unbiased: the binary128 exponent field minus 16383
};

// The binary128 pattern of a value, the low word first in memory.
struct QuadBits {
  std::uint64_t lo;
  std::uint64_t hi;
};

namespace unpacked_quad_detail {

using u64 = std::uint64_t;
using u128 = QuadSignificand;

constexpr int kFractionBits = 112;
constexpr u128 kLeadingBit = u128{1} << kFractionBits;
constexpr u64 kFractionHighMask = (u64{1} << 48) - 1;
constexpr std::int32_t kBias = 16383;
constexpr std::int32_t kMinExponent = 1 - kBias;       // the smallest normal's
constexpr std::int32_t kMaxExponent = 0x7FFE - kBias;  // the largest finite's

constexpr u64 high_word(u128 v) { return static_cast<u64>(v >> 64); }
constexpr u64 low_word(u128 v) { return static_cast<u64>(v); }

// Returns: the significand rounded to nearest, ties to even, from the kept
// bits, the first bit below them (half) and whether any bit below that is set.
// Precondition: kept in [2^112, 2^113). A carry out of the kept bits leaves
// 2^113, which is 2^112 at the next exponent. (Selects rather than shifts by a
// variable count, which costs a 128-bit word several instructions.)
[[gnu::always_inline]] constexpr UnpackedQuad round_to_nearest_even(u128 kept, u64 half,
                                                                    bool sticky,
                                                                    std::int32_t exponent) {
  const u64 odd = low_word(kept) & 1;
  kept += half & (odd | static_cast<u64>(sticky));
  // A carry needs all 113 bits set and rounding up: almost never, so a
  // branch, which the processor predicts, where a select would add its
  // latency to every operation. (The empty statement keeps clang++ from
  // turning the branch into a select.)
  if ((kept >> (kFractionBits + 1)) != 0) [[unlikely]] {
    if (!std::is_constant_evaluated()) __asm__("");
    return UnpackedQuad{kLeadingBit, exponent + 1};
  }
  return UnpackedQuad{kept, exponent};
}

// Returns: v shifted right by d, with bit 0 set if any bit shifted out was
// set (a sticky bit). Precondition: v < 2^117 (so a shift of 120 clears it).
[[gnu::always_inline]] constexpr u128 shift_right_sticky(u128 v, std::uint32_t d) {
  const std::uint32_t s = d < 120 ? d : 120;
  const u128 lost = v & ((u128{1} << s) - 1);
  return (v >> s) | static_cast<u128>(lost != 0);
}

// Returns: v >> s. Precondition: s < 64. On the words, so that the compilers
// need not handle counts of 64 or more (a shift and a double shift).
[[gnu::always_inline]] constexpr u128 shift_right_small(u128 v, unsigned s) {
  const u64 hi = high_word(v);
  const u64 lo = low_word(v);
  return (u128{hi >> s} << 64) | ((lo >> s) | ((hi << 1) << (63 - s)));
}

// Returns: the number of leading zero bits of v, 128 for v = 0.
[[gnu::always_inline]] constexpr int count_leading_zeros(u128 v) {
  const u64 hi = high_word(v);
  const u64 lo = low_word(v);
  if (hi != 0) return __builtin_clzll(hi);
  if (lo != 0) return 64 + __builtin_clzll(lo);
  return 128;
}

// Returns: floor((hi * 2^64 + lo) / d) and the remainder, by the processor's
// 128-by-64-bit division. Precondition: hi < d (the quotient fits in a word;
// the instruction traps otherwise).
struct WordQuotient {
  u64 quotient;
  u64 remainder;
};
inline WordQuotient divide_words(u64 hi, u64 lo, u64 d) {
  u64 q;
  u64 r;
  __asm__("divq %[d]" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), [d] "r"(d) : "cc");
  return WordQuotient{q, r};
}

// Returns: the estimate of a schoolbook digit from the divisor's high word,
// floor((n2 * 2^64 + n1) / v1) capped at 2^64 - 1, and rest = (n2 * 2^64 +
// n1) - digit * v1, its bit 64 apart in rest_high. Precondition: n2 <= v1.
struct DigitEstimate {
  u64 digit;
  u64 rest;
  bool rest_high;
};
[[gnu::always_inline]] inline DigitEstimate estimate_digit(u64 n2, u64 n1, u64 v1) {
  if (n2 < v1) [[likely]] {
    const WordQuotient w = divide_words(n2, n1, v1);
    return DigitEstimate{w.quotient, w.remainder, false};
  }
  // n2 == v1: the estimate would not fit in a word.
  DigitEstimate e{~u64{0}, 0, false};
  e.rest_high = __builtin_add_overflow(n1, v1, &e.rest);
  return e;
}

// Returns: one 64-bit digit of a schoolbook division, floor((n * 2^64 + n0) / v),
// and the remainder (below v). Precondition: n < v and v >= 2^127 (normalised,
// so the digit estimated from the divisor's high word is at most 2 too large).
struct DigitQuotient {
  u64 digit;
  u128 remainder;
};
[[gnu::always_inline]] inline DigitQuotient divide_digit(u128 n, u64 n0, u128 v) {
  const u64 v1 = high_word(v);
  const u64 v0 = low_word(v);
  DigitEstimate e = estimate_digit(high_word(n), low_word(n), v1);
  // digit * v > n * 2^64 + n0 exactly when digit * v0 > rest * 2^64 + n0, a
  // comparison that holds no more once rest reaches 2^64. Each correction
  // takes v0 from the product and adds v1 to rest, with no new product.
  u128 product = u128{e.digit} * v0;
  for (int i = 0; i < 2; ++i) {
    if (!e.rest_high && product > ((u128{e.rest} << 64) | n0)) [[unlikely]] {
      __asm__("");
      --e.digit;
      product -= v0;
      e.rest_high = __builtin_add_overflow(e.rest, v1, &e.rest);
    }
  }
  // n * 2^64 + n0 - digit * v = rest * 2^64 + n0 - digit * v0: below v <
  // 2^128, so it is that difference modulo 2^128, where rest's bit 64 drops.
  return DigitQuotient{e.digit, ((u128{e.rest} << 64) | n0) - product};
}

// Returns: floor(n * 2^64 / v), the last digit of a division, without the
// remainder. Precondition: n < v and v >= 2^127. As in divide_digit, with the
// first correction a select: it is needed about a third of the time.
[[gnu::always_inline]] inline u64 divide_last_digit(u128 n, u128 v) {
  const u64 v1 = high_word(v);
  const u64 v0 = low_word(v);
  DigitEstimate e = estimate_digit(high_word(n), low_word(n), v1);
  u128 product = u128{e.digit} * v0;
  const bool over = !e.rest_high && product > (u128{e.rest} << 64);
  u64 raised;
  const bool raised_high = __builtin_add_overflow(e.rest, v1, &raised);
  e.digit -= over ? 1 : 0;
  product -= over ? v0 : 0;
  e.rest = over ? raised : e.rest;
  e.rest_high = over ? raised_high : e.rest_high;
  if (!e.rest_high && product > (u128{e.rest} << 64)) [[unlikely]] {
    __asm__("");
    --e.digit;
  }
  return e.digit;
}

}  // namespace unpacked_quad_detail

// Returns: true if v's exponent is that of a normal binary128 value (from
// -16382 to 16383), where packing it gives back its value exactly.
constexpr bool unpacked_in_normal_range(UnpackedQuad v) {
  using namespace unpacked_quad_detail;
  return static_cast<std::uint32_t>(v.exponent - kMinExponent) <=
         static_cast<std::uint32_t>(kMaxExponent - kMinExponent);
}

// Returns: the value whose pattern is b.
// Precondition: b is the pattern of a positive normal value (sign clear,
// exponent field from 1 to 0x7FFE).
[[gnu::always_inline]] constexpr UnpackedQuad unpack_quad(QuadBits b) {
  using namespace unpacked_quad_detail;
  const u128 fraction = (u128{b.hi & kFractionHighMask} << 64) | b.lo;
  return UnpackedQuad{fraction | kLeadingBit, static_cast<std::int32_t>(b.hi >> 48) - kBias};
}

// Returns: the pattern of v. Precondition: unpacked_in_normal_range(v).
[[gnu::always_inline]] constexpr QuadBits pack_quad(UnpackedQuad v) {
  using namespace unpacked_quad_detail;
  const auto field = static_cast<u64>(v.exponent + kBias);
  return QuadBits{low_word(v.significand),
                  (field << 48) | (high_word(v.significand) & kFractionHighMask)};
}

// Returns: a * b rounded to nearest, ties to even; the exponent is the sum of
// the operands' plus 0 or 1 and is not checked against the normal range.
// The 226-bit product comes from four 64 x 64-bit products of the
// significands' words (the high words have 49 bits, so nothing overflows).
[[gnu::always_inline]] constexpr UnpackedQuad multiply_unpacked(UnpackedQuad a, UnpackedQuad b) {
  using namespace unpacked_quad_detail;
  const u64 al = low_word(a.significand);
  const u64 ah = high_word(a.significand);
  const u64 bl = low_word(b.significand);
  const u64 bh = high_word(b.significand);
  const u128 ll = u128{al} * bl;
  const u128 middle = u128{al} * bh + u128{ah} * bl;  // below 2^114
  const u128 hh = u128{ah} * bh;                      // below 2^98
  const u128 low = ll + (middle << 64);
  const u128 high = hh + (middle >> 64) + static_cast<u128>(low < ll);
  // The product high * 2^128 + low lies in [2^224, 2^226); top is its bit 225.
  // 113 bits are kept either way, the half bit and the sticky bits below.
#if defined(__clang__)
  // Which alignment a product takes is a toss-up on the data. clang++ branches
  // on it and then joins the two with selects, paying for both; by shifts of
  // 0 or 1 it has neither. (g++ keeps the two paths apart, and is faster with
  // the branch: both forms are measured in bench_quad_sqrt.)
  const auto top = static_cast<unsigned>(high >> 97);  // 0 or 1
  const u128 kept = shift_right_small((high << 16) | (low >> 112), top);
  const u64 half = (high_word(low) >> (47 + top)) & 1;
  // Bit 111 of low is the one the shift by 16 keeps and the shift by 17 drops.
  const u64 sticky = static_cast<u64>((low << 17) != 0) | (top & (high_word(low) >> 47));
  return round_to_nearest_even(kept, half, (sticky & 1) != 0,
                               a.exponent + b.exponent + static_cast<int>(top));
#else
  const bool top = (high >> 97) != 0;
  const u128 kept = top ? (high << 15) | (low >> 113) : (high << 16) | (low >> 112);
  const u64 half = (high_word(low) >> (top ? 48 : 47)) & 1;
  const bool sticky = top ? (low << 16) != 0 : (low << 17) != 0;
  return round_to_nearest_even(kept, half, sticky, a.exponent + b.exponent + (top ? 1 : 0));
#endif
}

// Returns: a + b rounded to nearest, ties to even; the exponent is not checked
// against the normal range.
// Operands whose exponents differ by at most 1 (all of quad_sqrt's sums: their
// operands are within a factor 2 of each other) are added whole, with nothing
// shifted out: the exact sum has 114 or 115 bits, and the one or two below
// the kept ones are the half bit and the sticky bit. Others are aligned with
// three bits below the kept ones: a guard bit, a round bit and a sticky bit.
[[gnu::always_inline]] constexpr UnpackedQuad add_unpacked(UnpackedQuad a, UnpackedQuad b) {
  using namespace unpacked_quad_detail;
  if (a.exponent < b.exponent) {
    const UnpackedQuad t = a;
    a = b;
    b = t;
  }
  const auto distance = static_cast<std::uint32_t>(a.exponent - b.exponent);
  if (distance <= 1) {
    // In units of b's last place: in [2^113, 2^115), and 2^114 or more only
    // at distance 1.
    const u128 whole = (distance != 0 ? a.significand << 1 : a.significand) + b.significand;
    const u64 low = low_word(whole);
    // Each alignment rounds on its own path: joined, clang++ picks the half
    // and the sticky bit by selects on the path of every sum. (The empty
    // statement keeps the two from being merged.)
    if ((high_word(whole) >> 50) != 0) {
      if (!std::is_constant_evaluated()) __asm__("");
      return round_to_nearest_even(whole >> 2, (low >> 1) & 1, (low & 1) != 0, b.exponent + 2);
    }
    return round_to_nearest_even(whole >> 1, low & 1, false, b.exponent + 1);
  }
  u128 sum = (a.significand << 3) + shift_right_sticky(b.significand << 3, distance);
  // Below 2^117: a carry into bit 116 moves the point by one, its lost bit
  // joining the sticky bit.
  const bool carry = (sum >> 116) != 0;
  sum = carry ? (sum >> 1) | (sum & 1) : sum;
  return round_to_nearest_even(sum >> 3, low_word(sum >> 2) & 1, (sum & 3) != 0,
                               a.exponent + (carry ? 1 : 0));
}

// Returns: a - b rounded to nearest, ties to even; the exponent is not checked
// against the normal range. Precondition: a > b (otherwise the result is
// meaningless, but still computed without undefined behaviour).
// At a distance of 1 or 2 (quad_sqrt's 1.5 - p is one) the exact difference
// fits in a word; when it keeps 113 bits or more, the one or two below the
// kept ones are the half bit and the sticky bit. Otherwise, as in the
// addition, three bits below the kept ones: an operand aligned by two places
// or more cancels at most the leading bit, so those three bits still hold a
// guard, a round and a sticky bit after the shift back; one aligned by less
// loses nothing, and the difference is exact.
[[gnu::always_inline]] constexpr UnpackedQuad subtract_unpacked(UnpackedQuad a, UnpackedQuad b) {
  using namespace unpacked_quad_detail;
  const auto distance = static_cast<std::uint32_t>(a.exponent - b.exponent);
  if (distance - 1 <= 1) {
    // In units of b's last place: below 2^115.
    const u128 whole = (distance == 2 ? a.significand << 2 : a.significand << 1) - b.significand;
    const u64 high = high_word(whole);
    if ((high >> 48) != 0) {
      // The bits beyond the kept 113: 0, 1 or 2.
      const auto shift = static_cast<unsigned>((high >> 50) != 0) + ((high >> 49) != 0);
      const u64 low = low_word(whole);
      return round_to_nearest_even(shift_right_small(whole, shift), ((low << 1) >> shift) & 1,
                                   (low & (shift >> 1)) != 0, b.exponent + static_cast<int>(shift));
    }
  }
  u128 difference = (a.significand << 3) - shift_right_sticky(b.significand << 3, distance);
  // The leading bit goes back to bit 115; a > b keeps the difference nonzero
  // and below 2^116 (the clamp only keeps the shift defined when it is not).
  const int zeros = count_leading_zeros(difference);
  const int shift = zeros > 12 ? zeros - 12 : 0;
  difference <<= shift;
  return round_to_nearest_even(difference >> 3, low_word(difference >> 2) & 1,
                               (difference & 3) != 0, a.exponent - shift);
}

// Returns: a / b rounded to nearest, ties to even; the exponent is not checked
// against the normal range. The quotient of the significands is taken to 114
// bits (113 and the half bit) by a schoolbook division in two 64-bit digits,
// and rounded on the half bit alone: an exact quotient of 113-bit
// significands never falls halfway, so a set half bit always has a nonzero
// remainder below it, and the last digit's remainder is not formed.
[[gnu::always_inline]] inline UnpackedQuad divide_unpacked(UnpackedQuad a, UnpackedQuad b) {
  using namespace unpacked_quad_detail;
  // floor(a * 2^(113 + below) / b), in [2^113, 2^114), is
  // floor(u * 2^128 / v) with the divisor normalised to bit 127.
  const bool below = a.significand < b.significand;
  const u128 u = below ? a.significand << 1 : a.significand;
  const u128 v = b.significand << 15;
  const DigitQuotient first = divide_digit(u, 0, v);  // u < v: below 2^50
  const u64 second = divide_last_digit(first.remainder, v);
  const u128 quotient = (u128{first.digit} << 64) | second;
  // A set half bit has a nonzero remainder below it: an exact quotient of
  // 113-bit significands never falls halfway (that would take a divisor
  // with a factor 2^114). So the quotient rounds up exactly when it is set.
  return round_to_nearest_even(quotient >> 1, low_word(quotient) & 1, true,
                               a.exponent - b.exponent - (below ? 1 : 0));
}

// Returns: a * 0.5, exact while the result stays normal (not checked here).
constexpr UnpackedQuad halve_unpacked(UnpackedQuad a) {
  return UnpackedQuad{a.significand, a.exponent - 1};
}

}  // namespace quillobrantix
