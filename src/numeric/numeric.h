// Numeric kernels: the complement of a 64-bit product by recursive splitting,
// and a binary128 square root from a magic-constant estimate.
#pragma once

#include <cstdint>

// By its installed path, which the build tree provides too (cmake/routines.cmake).
#include "quillobrantix/common.h"

namespace quillobrantix {

// Returns: ~(a * b) modulo 2^64, for all a and b.
// Computed by Karatsuba splitting: below six small cases (an operand of 0, 1
// or 2) each level splits both operands at half the longer one's bit length
// and forms three complemented sub-products, high, sum and low, in that order.
// Exact; pure and reentrant; no heap; at most eight nested general levels.
QUILLOBRANTIX_API std::uint64_t complement_product(std::uint64_t a, std::uint64_t b);

// Returns: the result of a fixed sequence of rounded binary128 operations
// approximating sqrt(x): a magic-constant estimate of 1/sqrt(x), one Newton
// step, a combined first root and two Heron steps. The bits are the same on
// every build.
//   - Positive normal x: relative error below 2^-80 (about 80 of 113 bits);
//     not correctly rounded.
//   - x = 0: a tiny positive value near 2^-8195.1, not zero. Subnormal x is
//     not refined to its root (the smallest gives about 2^-8195.1 as well).
//   - Negative integer-valued x from -1 down to -2^63: negative infinity.
//     No error is raised for any input.
QUILLOBRANTIX_API QuadValue quad_sqrt(QuadValue x);

}  // namespace quillobrantix
