// Seeds the block for the root mixer from the 32-bit piece at bytes 12-15.
// Precondition: none.
#include <cstdint>

#include "mixers/mixers.h"

void seed_root_block(WordBlock& b) {
  const std::uint64_t u = b.w[1] >> 32;
  b.w[0] = 0xDEFEA7EDCA7FACE5 + u;
  b.w[1] = (b.w[0] >> 32) + 0xDEFECA7EFA57F00D;
  // Bytes 16-19 take 0x7BA57A2D and bytes 20-23 take 0xDEFE2AFA.
  b.w[2] = (std::uint64_t{0xDEFE2AFA} << 32) | 0x7BA57A2D;
}
