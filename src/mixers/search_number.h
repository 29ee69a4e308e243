// The search number from four draws, shared by draw_search_number and by the
// search loop that calls random() itself. Not a public interface.
#pragma once

#include <cstdint>

// Returns: the 32-bit sum (r2 << 16) + r1 sign-extended, plus (r3 << 32) +
// (r4 << 48), all wrapping, as a 64-bit pattern.
inline std::uint64_t search_number_of(long r1, long r2, long r3, long r4) {
  // (r2 << 16) + r1 overflows a signed 32-bit int as soon as r2 >= 2^15, so
  // the sum is formed in uint32_t and only then read as signed and widened.
  const std::uint32_t low32 =
      (static_cast<std::uint32_t>(r2) << 16) + static_cast<std::uint32_t>(r1);
  const std::int64_t lowpart = static_cast<std::int32_t>(low32);

  return static_cast<std::uint64_t>(lowpart) + (static_cast<std::uint64_t>(r3) << 32) +
         (static_cast<std::uint64_t>(r4) << 48);
}
