// The real clock and the program's own busy waits, for the executable and
// the benchmark of its rate: tests of the measurement script both.
#include <unistd.h>

#include "common/monotonic_clock.h"
#include "format/complain.h"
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

void announce_rate_measurement(int rates) {
  if (isatty(STDERR_FILENO) != 1) {
    return;
  }
  const double seconds = rates * rate_measurement_seconds();
  if (rates == 1) {
    say("measuring this machine's busy-wait rate, about %.2g s; --rate=RATE skips this", seconds);
  } else {
    say("measuring this machine's busy-wait rates, about %.2g s; --rate=RATE skips this", seconds);
  }
}
