/*
 * Splits recursively to get ~(a * b) modulo 2^64.
 */
#include "numeric/complement_product_levels.h"
#include "numeric/numeric.h"

namespace quillobrantix {

std::uint64_t complement_product(std::uint64_t a, std::uint64_t b) {
  using namespace complement_product_levels;
  // Level 1 admits full 64-bit operands, which the deeper levels' sign test would misjudge.
  return settle<1, Unobserved>(a, b);
}

}  // namespace quillobrantix
