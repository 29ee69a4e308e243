// The busy-wait rates of this machine, from the program's own spin_wait and
// XOR wait: the two loops run at different speeds.
#pragma once

#include <cstdint>

// What a measurement is made of, passed in so that a test can script a clock
// that fails, stands still or runs backwards. The wait timed is one of the
// two shapes of the program's busy waits; the other is null.
struct RateClock {
  // Reads a monotonic clock in nanoseconds into ns; false when it cannot.
  bool (*read_clock_ns)(std::uint64_t& ns);
  // Spins for n iterations, as spin_wait does.
  void (*spin)(std::uint64_t n);
  // Runs n iterations XORed into scratch, as xor_wait does: the measurement
  // keeps one scratch word for all its calls, as the copy loop does.
  void (*xor_spin)(volatile std::uint64_t& scratch, std::uint32_t n, std::int32_t c);
  // The routine timed, as a report names it: beside the routine itself, so
  // that what is said to be measured is what was.
  const char* routine;
};

struct RateMeasurement {
  bool ok;
  const char* why;           // when not ok: what went wrong, for a message
  double rate;               // iterations a second: finite and at least 1 when ok
  std::uint64_t iterations;  // spun in the measurement, after the warm-up
  double seconds;            // the measurement's length
  double warm_up_seconds;    // spinning before it, the growth included
  std::uint64_t pieces;      // calls of the measurement, back to back
  std::uint64_t piece_iterations;
  // The slowest and the fastest piece's rate over rate: how far the loop's
  // speed moved during the measurement (1 and 1 for a steady loop).
  double slowest;
  double fastest;
};

// The program's spin_wait, or its xor_wait (each its object file, built from
// the same source with the same options and with the routine renamed, since
// the counting routines take their names in this tool), and CLOCK_MONOTONIC.
RateClock program_rate_clock();
RateClock program_xor_rate_clock();

// Grows the count until one call lasts 10 ms and the next of the same count
// at least half as long (so that one call held up by the scheduler does not
// end the growth at a count far too small), spins such calls back to back
// for a warm-up of 0.3 s, then for at least 1 s more: the rate is the
// iterations of that second over its time, read once between calls so that
// no time goes unmeasured. The loop's speed moves from call to call on a
// shared machine, and the program's waits add up to seconds: a whole second
// forecasts them better than the fastest of a few short calls, which caught
// whatever speed the loop had at one moment. A clock that fails, goes
// backwards or does not advance across a long call ends the measurement at
// once with ok false; so does a count that reaches 2^30 iterations before
// 10 ms pass, or a rate below 1. Either wait of the clock is measured the
// same way: the XOR wait with a code of 0, which changes what is XORed but
// not the loop's work, and counts of at most 2^30, well within its 32 bits.
RateMeasurement measure_spin_rate(const RateClock& clock);
