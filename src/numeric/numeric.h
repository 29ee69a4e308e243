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
//   - x = +0: a tiny positive value near 2^-8195.1, not zero. Positive
//     subnormal x is not refined to its root: 2^-8195.1 to 2^-8191.
//   - x = -0: about -1.27 x 10^2465, the result for +0 times -2^16384 (the
//     estimate is taken from the bit pattern, sign bit included). Negative
//     subnormal x: about -1.27 x 10^2465 to -1.88 x 10^2465. Other negative x
//     above -0.125: negative finite values, down to about -5.7 x 10^4930.
//     From -0.125 down to -1 (excluded): -inf, a NaN or a negative finite
//     value, as the bits of x fall. Finite x <= -1: -inf.
//   - x = +inf or -inf: a NaN (the default NaN, sign set). A quiet NaN: x
//     itself; a signaling NaN: x quieted.
//   Floating-point exception flags (errno is never set): the results are the
//   sequence's, the flags are not. Positive finite x but the smallest
//   subnormal, +0 and -0, negative x above about -0.0583 (-2^-5 x 1.8649,
//   below which the estimate is no normal value), finite x <= -1,
//   infinities and NaN (signaling ones too) are computed in integer code and
//   raise none. The rest runs the binary128 operations, whose flags IEEE 754
//   gives (libgcc's soft-float raises them): the smallest subnormal underflow
//   and inexact (its half rounds to 0); x from about -0.0583 down to -0.125
//   underflow and inexact; x from -0.125
//   down to -1 (excluded) any of invalid, overflow, underflow, inexact and
//   division by zero, or none (division by zero for the two x whose estimate
//   is -0, the patterns 0xBFFCDD6A18F6A6F5 39B3E05CA09F9F7E and ...7F near
//   -0.2331, which give -inf).
QUILLOBRANTIX_API QuadValue quad_sqrt(QuadValue x);

}  // namespace quillobrantix
