#include "common/pacing.h"

void xor_wait(volatile std::uint64_t& scratch, std::uint32_t n, std::int32_t c) {
  for (std::uint32_t j = 0; j < n; ++j) {
    // j XOR c as a signed 32-bit value, widened with its sign. j stays below
    // 2^32, and the conversion to int32_t wraps (defined since C++20).
    const std::int32_t v = static_cast<std::int32_t>(j) ^ c;
    scratch = scratch ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  }
}
