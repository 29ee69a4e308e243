#include "common/pacing.h"

QUILL_PACING_BEGIN

// At the start of a 64-byte block, as spin_wait is (see there), so that its
// speed does not change with the code linked before it.
[[gnu::aligned(64)]] void xor_wait(volatile std::uint64_t& scratch, std::uint32_t n,
                                   std::int32_t c) {
  for (std::uint32_t j = 0; j < n; ++j) {
    // j XOR c as a signed 32-bit value, widened with its sign. j stays below
    // 2^32, and the conversion to int32_t wraps (defined since C++20).
    const std::int32_t v = static_cast<std::int32_t>(j) ^ c;
    scratch = scratch ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  }
}

QUILL_PACING_END
