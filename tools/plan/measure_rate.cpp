#include "plan/measure_rate.h"

namespace {

// The count a call starts at, and the one it may not reach. 2^20 iterations
// take at least 0.1 ms at any rate below 10^10 a second, so a clock with
// microsecond resolution or better must move across such a call.
constexpr std::uint64_t first_count = std::uint64_t{1} << 16;
constexpr std::uint64_t must_advance_from = std::uint64_t{1} << 20;
// At 1.3 x 10^9 iterations a second 10 ms are reached near 2^24; a count of
// 2^30 that still takes less than 10 ms would mean over 10^11 a second, so a
// clock that creeps along ends the growth after some 2^31 iterations in all
// (under two seconds here) instead of running for hours.
constexpr std::uint64_t count_limit = std::uint64_t{1} << 30;
constexpr std::uint64_t growth_ns = 10000000;  // 10 ms

// Times one call of n iterations. Returns: null and the call's length in ns,
// or why the clock cannot time it.
const char* time_spin(const RateClock& clock, std::uint64_t n, std::uint64_t& ns) {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  if (!clock.read_clock_ns(start)) {
    return "the clock cannot be read";
  }
  clock.spin(n);
  if (!clock.read_clock_ns(end)) {
    return "the clock cannot be read";
  }
  if (end < start) {
    return "the clock went backwards";
  }
  if (end == start && n >= must_advance_from) {
    return "the clock does not advance";
  }
  ns = end - start;
  return nullptr;
}

RateMeasurement failed(const char* why) { return {false, why, 0, 0, 0}; }

}  // namespace

RateMeasurement measure_spin_rate(const RateClock& clock) {
  std::uint64_t n = first_count;
  for (;;) {
    std::uint64_t ns = 0;
    if (const char* why = time_spin(clock, n, ns)) {
      return failed(why);
    }
    if (ns >= growth_ns) {
      break;
    }
    if (n >= count_limit) {
      return failed("the clock advances too slowly");
    }
    n *= 2;
  }
  n *= 3;
  std::uint64_t best = UINT64_MAX;
  for (int k = 0; k < 3; ++k) {
    std::uint64_t ns = 0;
    if (const char* why = time_spin(clock, n, ns)) {
      return failed(why);
    }
    best = ns < best ? ns : best;
  }
  // best >= 1 ns: a call of n >= 2^20 iterations that took no time was
  // refused above, so the rate is finite (at most 3 * 2^30 iterations in
  // 1 ns); it falls below 1 only for a clock that jumped by years.
  const double seconds = static_cast<double>(best) / 1e9;
  const double rate = static_cast<double>(n) / seconds;
  if (!(rate >= 1)) {
    return failed("a call of the busy wait took implausibly long");
  }
  return {true, nullptr, rate, n, seconds};
}
