// The busy-wait rate of this machine, from the program's own spin_wait.
#pragma once

#include <cstdint>

// What a measurement is made of, passed in so that a test can script a clock
// that fails, stands still or runs backwards.
struct RateClock {
  // Reads a monotonic clock in nanoseconds into ns; false when it cannot.
  bool (*read_clock_ns)(std::uint64_t& ns);
  // Spins for n iterations.
  void (*spin)(std::uint64_t n);
};

struct RateMeasurement {
  bool ok;
  const char* why;  // when not ok: what went wrong, for a message
  double rate;      // iterations a second: finite and at least 1 when ok
  std::uint64_t iterations;
  double seconds;  // the fastest of the timed calls
};

// The program's spin_wait (its object file, built from the same source with
// the same options and with the routine renamed, since the counting spin_wait
// takes its name in this tool) and CLOCK_MONOTONIC.
RateClock program_rate_clock();

// Grows the count until one call lasts 10 ms, then takes the fastest of three
// calls of about 30 ms each: a shared machine only ever slows a call down. A
// clock that fails, goes backwards or does not advance across a long call
// ends the measurement at once with ok false; so does a count that reaches
// 2^30 iterations before 10 ms pass, or a rate below 1.
RateMeasurement measure_spin_rate(const RateClock& clock);
