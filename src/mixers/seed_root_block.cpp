#include <cstdint>

#include "mixers/mixers_internal.h"

namespace quillobrantix {

void seed_root_block(WordBlock& b) {
  const std::uint64_t u = b.w[1] >> 32;
  b.w[0] = 0xDEFEA7EDCA7FACE5 + u;
  b.w[1] = (b.w[0] >> 32) + 0xDEFECA7EFA57F00D;
  // Bytes 16-19 take 0x7BA57A2D and bytes 20-23 take 0xDEFE2AFA.
  b.w[2] = (std::uint64_t{0xDEFE2AFA} << 32) | 0x7BA57A2D;
}

}  // namespace quillobrantix
