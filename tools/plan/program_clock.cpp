// The real clock and the program's own busy wait, for the executable only:
// tests of the measurement script both.
#include <time.h>

#include "plan/measure_rate.h"

// src/common/spin_wait.cpp's spin_wait under another name (see
// CMakeLists.txt).
void program_spin_wait(std::uint64_t n);

namespace {

constexpr std::uint64_t ns_per_s = 1000000000;

bool read_monotonic_ns(std::uint64_t& ns) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0 || ts.tv_sec < 0 || ts.tv_nsec < 0 ||
      static_cast<std::uint64_t>(ts.tv_sec) >= UINT64_MAX / ns_per_s) {
    return false;
  }
  ns = static_cast<std::uint64_t>(ts.tv_sec) * ns_per_s + static_cast<std::uint64_t>(ts.tv_nsec);
  return true;
}

}  // namespace

RateClock program_rate_clock() { return {&read_monotonic_ns, &program_spin_wait}; }
