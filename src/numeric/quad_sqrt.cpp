// The sequence is written out on binary128 values in
// quad_sqrt_by_operators.cpp. The operators' soft-float calls unpack and
// repack every operand; for the inputs a caller mostly has, positive normal
// values, the same operations run on unpacked significands in integer code
// and give the same bits. Zeros, infinities, NaN, and most negative values
// have steps that leave the normal range in ways worked out once
// (quad_sqrt_outside_normals.cpp); what is left runs the operators.
#include <bit>

#include "numeric/numeric.h"
#include "numeric/quad_sqrt_paths.h"
#include "numeric/quad_sqrt_sequence.h"

namespace quillobrantix {

QuadValue quad_sqrt(QuadValue x) {
  QuadSqrtSteps steps;
  if (run_quad_sqrt_sequence(std::bit_cast<QuadBits>(x), steps)) {
    return std::bit_cast<QuadValue>(pack_quad(steps.s3));
  }
  QuadValue root;
  if (quad_sqrt_outside_normals(x, &root)) return root;
  return quad_sqrt_by_operators(x);
}

}  // namespace quillobrantix
