// Numeric kernels: the complement of a 64-bit product by recursive splitting,
// and a binary128 square root from a magic-constant estimate.
#pragma once

#include <cstdint>

#include "common/common.h"

// Returns: ~(a * b) modulo 2^64, computed by Karatsuba splitting with every
// intermediate product carried in complemented form.
std::uint64_t complement_product(std::uint64_t a, std::uint64_t b);

// Returns: an estimate of the square root of x (relative error below about
// 2^-80 for positive normal x), from a fixed sequence of binary128 operations.
QuadValue quad_sqrt(QuadValue x);
