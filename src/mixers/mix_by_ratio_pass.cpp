/*
 * Overwrites one word from operands computed over all four.
 */
#include <cstdint>

#include "mixers/mixers.h"
#include "mixers/mixers_internal.h"
#include "numeric/numeric.h"

namespace quillobrantix {

void mix_by_ratio_pass(WordBlock& b, std::uint64_t i) {
  const RatioPassOperands o = ratio_pass_operands(b);
  // i = 6 writes w[2], after its old value was read.
  b.w[i % 4] = complement_product(o.t, o.u);
}

}  // namespace quillobrantix
