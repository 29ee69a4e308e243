/*
 * Combines the seconds and nanoseconds of CLOCK_MONOTONIC into one count, leaving ns untouched on
 * failure.
 */
#include "common/monotonic_clock.h"

#include <time.h>

namespace {

constexpr std::uint64_t ns_per_s = 1000000000;

}  // namespace

bool read_monotonic_ns(std::uint64_t& ns) {
  timespec ts{};
  // Refusing seconds equal to the quotient too leaves room to add tv_nsec without wrapping.
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0 || ts.tv_sec < 0 || ts.tv_nsec < 0 ||
      static_cast<std::uint64_t>(ts.tv_sec) >= UINT64_MAX / ns_per_s) {
    return false;
  }
  ns = static_cast<std::uint64_t>(ts.tv_sec) * ns_per_s + static_cast<std::uint64_t>(ts.tv_nsec);
  return true;
}
