// complement_product: ~(a * b) modulo 2^64 by Karatsuba splitting.
#include <bit>
#include <cstdint>

#include "numeric/numeric.h"

std::uint64_t complement_product(std::uint64_t a, std::uint64_t b) {
  if (a == 1) return ~b;
  if (a == 0) return ~std::uint64_t{0};
  if (a == 2) return ~(2 * b);
  if (b == 1) return ~a;
  if (b == 0) return ~std::uint64_t{0};
  if (b == 2) return ~(2 * a);

  // Both operands are 3 or more here, so neither count sees a zero word.
  const int z = std::countl_zero(a) < std::countl_zero(b) ? std::countl_zero(a)
                                                         : std::countl_zero(b);
  const unsigned s = static_cast<unsigned>(64 - z) / 2;  // 1 <= s <= 32

  const std::uint64_t a1 = a >> s;
  const std::uint64_t a0 = a ^ (a1 << s);
  const std::uint64_t b1 = b >> s;
  const std::uint64_t b0 = b ^ (b1 << s);

  const std::uint64_t e = complement_product(a1, b1);
  const std::uint64_t h = complement_product(a1 + a0, b1 + b0);
  const std::uint64_t l = complement_product(a0, b0);

  const std::uint64_t m = e - h + l + 1;
  return ~(~l + (m << s) + ((~e << s) << s));
}
