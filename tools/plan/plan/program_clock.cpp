// The real clock and the program's own busy waits, for the executable and
// the benchmark of its rate: tests of the measurement script both.
#include <unistd.h>

#include "common/monotonic_clock.h"
#include "common/pacing.h"  // the program's waits, in the namespace this build names
#include "format/complain.h"
#include "plan/measure_rate.h"

RateClock program_rate_clock() {
  return {&read_monotonic_ns, &QUILL_PACING_NAMESPACE::spin_wait, nullptr, "spin_wait"};
}

RateClock program_xor_rate_clock() {
  return {&read_monotonic_ns, nullptr, &QUILL_PACING_NAMESPACE::xor_wait, "xor_wait"};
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
