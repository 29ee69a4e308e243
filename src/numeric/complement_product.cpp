// Placeholder until the recursive routine lands.
#include "numeric/numeric.h"

std::uint64_t complement_product(std::uint64_t a, std::uint64_t b) { return ~(a * b); }
