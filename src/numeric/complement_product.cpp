// complement_product: ~(a * b) modulo 2^64 by Karatsuba splitting.
#include "numeric/complement_product_levels.h"
#include "numeric/numeric.h"

std::uint64_t complement_product(std::uint64_t a, std::uint64_t b) {
  using namespace complement_product_levels;
  return settle<1, Unobserved>(a, b);
}
