// quad_sqrt's integer path as entries of its own, for the tests that compare
// it, step by step, with the operators; quad_sqrt inlines the same sequence.
#include <bit>

#include "numeric/quad_sqrt_paths.h"
#include "numeric/quad_sqrt_sequence.h"

namespace quillobrantix {

bool quad_sqrt_steps_by_integers(QuadValue x, QuadSqrtSteps* steps) {
  return run_quad_sqrt_sequence(std::bit_cast<QuadBits>(x), *steps);
}

bool quad_sqrt_by_integers(QuadValue x, QuadValue* root) {
  QuadSqrtSteps steps;
  if (!run_quad_sqrt_sequence(std::bit_cast<QuadBits>(x), steps)) return false;
  *root = std::bit_cast<QuadValue>(pack_quad(steps.s3));
  return true;
}

}  // namespace quillobrantix
