// The real clock and the program's own busy waits, for the executable only:
// tests of the measurement script both.
#include "common/monotonic_clock.h"
#include "plan/measure_rate.h"

// src/common/spin_wait.cpp's spin_wait and src/common/xor_wait.cpp's
// xor_wait under other names (see CMakeLists.txt).
void program_spin_wait(std::uint64_t n);
void program_xor_wait(volatile std::uint64_t& scratch, std::uint32_t n, std::int32_t c);

RateClock program_rate_clock() {
  return {&read_monotonic_ns, &program_spin_wait, nullptr, "spin_wait"};
}

RateClock program_xor_rate_clock() {
  return {&read_monotonic_ns, nullptr, &program_xor_wait, "xor_wait"};
}
