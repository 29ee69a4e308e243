// complement_product written plainly from its three rules: the six small
// cases in order, then a split at half the longer operand's length and the
// recursion on high, sum and low. No depth bound, no shortcuts. The tests
// compare the routine's levels with it, and the benchmarks time the routine
// against it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

// What one top-level call did: calls made (itself included), general levels
// run and how deeply they nested.
struct PlainCounts {
  std::uint64_t calls = 0;
  int general = 0;
  int deepest = 0;

  void call() { ++calls; }
  void general_level(int level, std::uint64_t, std::uint64_t) {
    ++general;
    deepest = std::max(deepest, level);
  }
};

// Counts the calls only, so that a benchmark's baseline does no more work
// than the recursion itself and a call counter.
struct PlainCallCount {
  std::uint64_t calls = 0;

  void call() { ++calls; }
  void general_level(int, std::uint64_t, std::uint64_t) {}
};

// Returns: ~(a * b) modulo 2^64, counting into count (a PlainCounts, a
// PlainCallCount, or any type with the same two members: general_level sees
// the level and the operands of each general level). level is the nesting of
// this call, 1 for the top-level one.
template <typename Count>
std::uint64_t plain_complement_product(std::uint64_t a, std::uint64_t b, Count& count,
                                       int level = 1) {
  using u64 = std::uint64_t;
  count.call();
  if (a == 1) return ~b;
  if (a == 0) return ~u64{0};
  if (a == 2) return ~(2 * b);
  if (b == 1) return ~a;
  if (b == 0) return ~u64{0};
  if (b == 2) return ~(2 * a);
  count.general_level(level, a, b);
  const int z = std::min(std::countl_zero(a), std::countl_zero(b));
  const unsigned s = static_cast<unsigned>(64 - z) / 2;
  const u64 a1 = a >> s;
  const u64 a0 = a ^ (a1 << s);
  const u64 b1 = b >> s;
  const u64 b0 = b ^ (b1 << s);
  const u64 e = plain_complement_product(a1, b1, count, level + 1);
  const u64 h = plain_complement_product(a1 + a0, b1 + b0, count, level + 1);
  const u64 l = plain_complement_product(a0, b0, count, level + 1);
  // e, h and l are complements (-p - 1), so this is a1*b0 + a0*b1.
  const u64 m = e - h + l + 1;
  return ~(~l + (m << s) + ((~e << s) << s));
}
