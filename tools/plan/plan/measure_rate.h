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

// Where a busy-wait rate comes from.
enum class RateSource : std::uint8_t {
  process,   // a watched process's own iterations over its CPU time since it started
  given,     // --rate
  measured,  // this tool's own busy wait, timed now (a RateMeasurement)
};

// A busy-wait rate and where it comes from: the one record of a rate, which
// the report's, the JSON's, the picture's and the watch's rates all are.
struct SourcedRate {
  double rate;  // iterations a second; NaN while it is not known
  RateSource source;
};

// A measurement and its details, which the report states beside the rate.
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

// Says on standard error, when it is a terminal, that this many measurements
// with rate_windows come and about how long they take: someone waits there
// for the first line meanwhile. A pipe or a file gets nothing, so that a
// script's error output holds errors alone.
void announce_rate_measurement(int rates);

// How long a measurement spins: a warm-up, the count's growth included, then
// the window whose iterations over its time are the rate.
struct RateWindows {
  std::uint64_t warm_up_ns;
  std::uint64_t measure_ns;  // at least 1
};

// The windows of a plan and of a --pid report, so that both rates take about
// half a second, not seconds before the first line. They gave the median rate
// of 0.3 s of warm-up and a second, with a spread from run to run about a
// point wider (bench/plan/rate_windows.cpp, docs/performance.md): well within
// how far the loop's speed moves from one of the program's waits to the next.
// A longer window does not fit: the calls that run past each window's end
// would take two measurements past 0.6 s.
inline constexpr RateWindows rate_windows{50000000, 200000000};  // 0.05 s, 0.2 s

// About how long a measurement with w lasts, in seconds: its two windows, as
// the growth is part of the warm-up. Each may run over by a part of a call of
// 5 to 20 ms.
constexpr double rate_measurement_seconds(const RateWindows& w = rate_windows) {
  return static_cast<double>(w.warm_up_ns + w.measure_ns) / 1e9;
}

// Grows the count until one call lasts 10 ms and the next of the same count
// at least half as long (so that one call held up by the scheduler does not
// end the growth at a count far too small), spins such calls back to back
// until the growth and they have lasted the warm-up, then for at least the
// window more: the rate is the iterations of the window over its time, read
// once between calls so that no time goes unmeasured. A window of calls, not
// the fastest of a few, since the loop's speed moves from call to call on a
// shared machine and the program's waits add up to seconds: the fastest call
// caught whatever speed the loop had at one moment. A clock that fails, goes
// backwards or does not advance across a long call ends the measurement at
// once with ok false; so does a count that reaches 2^30 iterations before
// 10 ms pass, or a rate below 1. Either wait of the clock is measured the
// same way: the XOR wait with a code of 0, which changes what is XORed but
// not the loop's work, and counts of at most 2^30, well within its 32 bits.
RateMeasurement measure_spin_rate(const RateClock& clock,
                                  const RateWindows& windows = rate_windows);
