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
static_assert(count_limit <= UINT32_MAX, "a count must fit the XOR wait's 32 bits");
constexpr std::uint64_t growth_ns = 10000000;  // 10 ms
// Pieces of the warm-up, and of the measurement, at most. A piece took 10 ms
// or more, and 5 ms or more right after, when the growth ended, so at most
// 10 and 40 pieces fill the two windows of a plan, 60 and 200 those of 0.3 s
// and a second; the bound ends them even for a clock that crawls once the
// growth is over.
constexpr std::uint64_t max_pieces = 400;

// The wait of the clock, whichever it is. scratch is the measurement's own,
// for an XOR wait.
void run_wait(const RateClock& clock, volatile std::uint64_t& scratch, std::uint64_t n) {
  if (clock.spin != nullptr) {
    clock.spin(n);
  } else {
    clock.xor_spin(scratch, static_cast<std::uint32_t>(n), 0);
  }
}

// Returns: why a reading of end after one of start cannot time a call, or
// null. A call that must advance the clock may not leave it standing.
const char* check_step(std::uint64_t start, std::uint64_t end, bool must_advance) {
  if (end < start) {
    return "the clock went backwards";
  }
  if (end == start && must_advance) {
    return "the clock does not advance";
  }
  return nullptr;
}

// Times one call of n iterations. Returns: null and the call's length in ns,
// or why the clock cannot time it.
const char* time_spin(const RateClock& clock, volatile std::uint64_t& scratch, std::uint64_t n,
                      std::uint64_t& ns) {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  if (!clock.read_clock_ns(start)) {
    return "the clock cannot be read";
  }
  run_wait(clock, scratch, n);
  if (!clock.read_clock_ns(end)) {
    return "the clock cannot be read";
  }
  if (const char* why = check_step(start, end, n >= must_advance_from)) {
    return why;
  }
  ns = end - start;
  return nullptr;
}

// Pieces of n iterations back to back from the reading now, until they have
// lasted at least length ns or max_pieces of them have run. Returns: null,
// the pieces' count and total time, the reading after the last, and the
// shortest and longest piece; or why the clock cannot time them. Every piece
// must advance the clock: it took 10 ms or more a moment ago.
struct Pieces {
  std::uint64_t count;
  std::uint64_t ns;
  std::uint64_t shortest_ns;
  std::uint64_t longest_ns;
};

const char* spin_pieces(const RateClock& clock, volatile std::uint64_t& scratch, std::uint64_t n,
                        std::uint64_t length, std::uint64_t& now, Pieces& p) {
  p = {0, 0, UINT64_MAX, 0};
  while (p.ns < length && p.count < max_pieces) {
    run_wait(clock, scratch, n);
    std::uint64_t end = 0;
    if (!clock.read_clock_ns(end)) {
      return "the clock cannot be read";
    }
    if (const char* why = check_step(now, end, true)) {
      return why;
    }
    const std::uint64_t ns = end - now;
    now = end;
    ++p.count;
    // Saturating, for a clock that jumps by centuries.
    p.ns = ns > UINT64_MAX - p.ns ? UINT64_MAX : p.ns + ns;
    p.shortest_ns = ns < p.shortest_ns ? ns : p.shortest_ns;
    p.longest_ns = ns > p.longest_ns ? ns : p.longest_ns;
  }
  return nullptr;
}

RateMeasurement failed(const char* why) { return {false, why, 0, 0, 0, 0, 0, 0, 0, 0}; }

}  // namespace

RateMeasurement measure_spin_rate(const RateClock& clock, const RateWindows& windows) {
  // On the stack, as the copy loop's own scratch word is.
  volatile std::uint64_t scratch = 0;
  std::uint64_t n = first_count;
  std::uint64_t growth = 0;
  // A call that reached 10 ms ends the growth only when the next call of the
  // same count takes at least half as long: one call that the scheduler held
  // up would otherwise leave pieces of a fraction of a millisecond, and the
  // piece bound would end both phases after some 10 ms.
  std::uint64_t reached_ns = 0;
  for (;;) {
    std::uint64_t ns = 0;
    if (const char* why = time_spin(clock, scratch, n, ns)) {
      return failed(why);
    }
    growth = ns > UINT64_MAX - growth ? UINT64_MAX : growth + ns;
    if (reached_ns != 0) {
      if (ns >= reached_ns / 2) {
        break;
      }
      reached_ns = 0;
    } else if (ns >= growth_ns) {
      reached_ns = ns;
      continue;
    }
    if (n >= count_limit) {
      return failed("the clock advances too slowly");
    }
    n *= 2;
  }

  std::uint64_t now = 0;
  if (!clock.read_clock_ns(now)) {
    return failed("the clock cannot be read");
  }
  // The growth warmed the loop up as well: a growth as long as the warm-up
  // leaves no call to it.
  const std::uint64_t warm_up_left = windows.warm_up_ns > growth ? windows.warm_up_ns - growth : 0;
  Pieces warm{};
  if (const char* why = spin_pieces(clock, scratch, n, warm_up_left, now, warm)) {
    return failed(why);
  }
  Pieces m{};
  if (const char* why = spin_pieces(clock, scratch, n, windows.measure_ns, now, m)) {
    return failed(why);
  }

  // m.ns >= 1: every piece advanced the clock, so the rate is finite (at
  // most 400 * 2^30 iterations in 1 ns); it falls below 1 only for a clock
  // that jumped by years.
  const double seconds = static_cast<double>(m.ns) / 1e9;
  const std::uint64_t iterations = m.count * n;
  const double rate = static_cast<double>(iterations) / seconds;
  if (!(rate >= 1)) {
    return failed("a call of the busy wait took implausibly long");
  }
  const double mean_ns = static_cast<double>(m.ns) / static_cast<double>(m.count);
  const double warm_up = static_cast<double>(growth) / 1e9 + static_cast<double>(warm.ns) / 1e9;
  return {true,
          nullptr,
          rate,
          iterations,
          seconds,
          warm_up,
          m.count,
          n,
          mean_ns / static_cast<double>(m.longest_ns),
          mean_ns / static_cast<double>(m.shortest_ns)};
}
