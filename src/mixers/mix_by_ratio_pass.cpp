// One pass of the ratio mixer: w[i mod 4] = ~(t * (off + t / d)).
// Precondition: none (every i is valid; only i mod 4 matters).
#include <cstdint>

#include "mixers/mixers.h"
#include "mixers/ratio_pass_operands.h"
#include "numeric/numeric.h"

void mix_by_ratio_pass(WordBlock& b, std::uint64_t i) {
  const RatioPassOperands o = ratio_pass_operands(b);
  b.w[i % 4] = complement_product(o.t, o.u);
}
