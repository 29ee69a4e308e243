// The plan tool's measurement of the busy-wait rates, with a scripted clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plan/measure_rate.h"

namespace {

// A scripted clock: each spin advances it by ns_per_iteration a step; a
// reading may fail, stand still or step back.
struct ScriptedClock {
  std::uint64_t now = 100000000000;  // 100 s: room for a reading 5 s behind
  std::uint64_t ns_per_iteration = 1;
  std::size_t readings = 0;
  std::size_t fail_from = SIZE_MAX;    // readings from this one on fail
  std::size_t frozen_from = SIZE_MAX;  // spins from this reading on do not move it
  std::size_t back_at = SIZE_MAX;      // this reading is 5 s behind
  std::uint64_t ns_per_call = 0;       // on top of the iterations
  std::size_t slow_call = SIZE_MAX;    // this call (from 0) takes slow_ns longer,
  std::size_t slow_calls = 1;          // and so do as many as this in all
  std::uint64_t slow_ns = 7000000;
  std::size_t spins = 0;
  std::uint64_t spun = 0;  // iterations in all, to see the work stays bounded
  std::vector<std::uint64_t> counts{};
};
ScriptedClock clock_script;

// No measurement here reads the clock more than some 1600 times (two
// phases of at most 400 calls, two readings a call, and the growth's): one
// that goes on past this has lost a bound, and fails at once, where it
// would spin scripted calls until the test's timeout.
constexpr std::size_t kMostReadings = 100000;

bool scripted_read(std::uint64_t& ns) {
  const std::size_t k = clock_script.readings++;
  if (k == kMostReadings) {
    ADD_FAILURE() << "the measurement read the clock " << k << " times: a bound is lost";
    std::fflush(stdout);
    std::_Exit(1);
  }
  if (k >= clock_script.fail_from) return false;
  ns = k == clock_script.back_at ? clock_script.now - 5000000000 : clock_script.now;
  return true;
}

void scripted_spin(std::uint64_t n) {
  clock_script.counts.push_back(n);
  clock_script.spun += n;
  if (clock_script.readings < clock_script.frozen_from) {
    clock_script.now += n * clock_script.ns_per_iteration + clock_script.ns_per_call;
  }
  const std::size_t call = clock_script.spins++;
  if (call >= clock_script.slow_call && call - clock_script.slow_call < clock_script.slow_calls) {
    clock_script.now += clock_script.slow_ns;
  }
}

// The XOR wait's shape: the same script, and what the measurement passes
// beside the count. Its scratch word must be one for the whole measurement,
// as the copy loop's is, and the code 0.
struct XorCalls {
  const volatile std::uint64_t* scratch = nullptr;
  bool one_scratch = true;
  bool code_zero = true;
};
XorCalls xor_calls;

void scripted_xor(volatile std::uint64_t& scratch, std::uint32_t n, std::int32_t c) {
  if (xor_calls.scratch == nullptr) xor_calls.scratch = &scratch;
  xor_calls.one_scratch = xor_calls.one_scratch && xor_calls.scratch == &scratch;
  xor_calls.code_zero = xor_calls.code_zero && c == 0;
  scripted_spin(n);
}

// Both waits are measured by the one routine: every case below holds for
// each, with the same figures.
struct Wait {
  const char* name;
  RateClock clock;
};
const Wait waits[] = {{"spin_wait", {&scripted_read, &scripted_spin, nullptr, "spin_wait"}},
                      {"xor_wait", {&scripted_read, nullptr, &scripted_xor, "xor_wait"}}};

// The windows of a plan, from the tool's documentation (0.05 s of warm-up,
// the growth included, and 0.2 s), and those of 0.3 s and a second, which
// leave room for more calls in each phase.
constexpr RateWindows plan_windows{50000000, 200000000};
constexpr RateWindows long_windows{300000000, 1000000000};

// windows null: those the tool measures with, the default's.
RateMeasurement measure(const Wait& w, const ScriptedClock& script,
                        const RateWindows* windows = nullptr) {
  clock_script = script;
  xor_calls = {};
  const RateMeasurement m =
      windows != nullptr ? measure_spin_rate(w.clock, *windows) : measure_spin_rate(w.clock);
  if (w.clock.xor_spin != nullptr) {
    EXPECT_TRUE(xor_calls.one_scratch);
    EXPECT_TRUE(xor_calls.code_zero);
  }
  return m;
}

// At 1 ns an iteration a call first lasts 10 ms at 2^24 iterations (2^23 is
// 8.4 ms): the growth makes calls 0 to 8, doubling from 2^16, and call 9 of
// 2^24 again, which lasts as long and so ends it; two readings each (0 to
// 19), 2^25 - 2^16 + 2^24 iterations in 33488896 + 16777216 ns = 50.27 ms.
// Then calls of 2^24 follow back to back from reading 20, call 10 + j ending
// at reading 21 + j. A plan's warm-up of 0.05 s is over with the growth: no
// call warms up, and 12 measure (12 * 16777216 ns is the first multiple past
// 0.2 s). With 0.3 s 15 calls warm up (15 * 16777216 ns is the first multiple
// past 0.3 s - 50.27 ms) and 60 measure (the first past 1 s: 1006632960 ns).
constexpr std::uint64_t piece = std::uint64_t{1} << 24;
constexpr std::uint64_t growth_iterations =
    (std::uint64_t{1} << 25) - (std::uint64_t{1} << 16) + piece;
constexpr double growth_ns = 33488896 + 16777216;

TEST(MeasureRate, TakesTheIterationsOfTheWindowAfterTheWarmUpOverItsTime) {
  struct Case {
    const char* name;
    const RateWindows* windows;  // null: the tool's own
    std::size_t warm_calls, calls;
    std::size_t slow_call;
    double rate;
    double seconds;
    double warm_up_seconds;
    double slowest, fastest;
  } const cases[] = {
      // The plan's windows, given or not: one of the measuring calls 7 ms
      // slower, still 12 calls (11 take 191.5 ms), all in the rate; the
      // slowest ran at the mean call's time over its own, the others at the
      // mean over 16777216 ns.
      {"a slow call in a plan's measurement", nullptr, 0, 12, 10 + 5,
       12 * 16777216 / (12 * 16777216 + 7e6) * 1e9, (12 * 16777216 + 7e6) / 1e9, growth_ns / 1e9,
       (12 * 16777216 + 7e6) / 12 / (16777216 + 7e6), (12 * 16777216 + 7e6) / 12 / 16777216},
      {"the plan's windows given", &plan_windows, 0, 12, 10 + 5,
       12 * 16777216 / (12 * 16777216 + 7e6) * 1e9, (12 * 16777216 + 7e6) / 1e9, growth_ns / 1e9,
       (12 * 16777216 + 7e6) / 12 / (16777216 + 7e6), (12 * 16777216 + 7e6) / 12 / 16777216},
      // A warm-up call 7 ms slower leaves 15 warm-up calls (14 take 241.9 ms
      // of the 249.7 left) and does not count.
      {"a slow call in the warm-up", &long_windows, 15, 60, 10 + 6, 1e9, 60 * 16777216e-9,
       (growth_ns + 15 * 16777216 + 7e6) / 1e9, 1, 1},
      // 59 calls and the slow one take 996.9 ms: still 60.
      {"a slow call in a second's measurement", &long_windows, 15, 60, 10 + 15 + 5,
       60 * 16777216 / (60 * 16777216 + 7e6) * 1e9, (60 * 16777216 + 7e6) / 1e9,
       (growth_ns + 15 * 16777216) / 1e9, (60 * 16777216 + 7e6) / 60 / (16777216 + 7e6),
       (60 * 16777216 + 7e6) / 60 / 16777216},
  };
  for (const Wait& w : waits) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + ": " + c.name);
      ScriptedClock script{};
      script.slow_call = c.slow_call;
      const RateMeasurement m = measure(w, script, c.windows);
      ASSERT_TRUE(m.ok) << m.why;
      EXPECT_EQ(m.iterations, c.calls * piece);
      EXPECT_EQ(m.pieces, c.calls);
      EXPECT_EQ(m.piece_iterations, piece);
      EXPECT_NEAR(m.rate, c.rate, 1e-3);
      EXPECT_NEAR(m.seconds, c.seconds, 1e-12);
      EXPECT_NEAR(m.warm_up_seconds, c.warm_up_seconds, 1e-12);
      EXPECT_NEAR(m.slowest, c.slowest, 1e-12);
      EXPECT_NEAR(m.fastest, c.fastest, 1e-12);
      EXPECT_EQ(clock_script.counts.size(), 10u + c.warm_calls + c.calls);
      EXPECT_EQ(clock_script.readings, 20u + 1 + c.warm_calls + c.calls);
      const std::vector<std::uint64_t> tail(clock_script.counts.begin() + 10,
                                            clock_script.counts.end());
      EXPECT_EQ(tail, std::vector<std::uint64_t>(c.warm_calls + c.calls, piece));
    }
  }
}

TEST(MeasureRate, TheGrowthCountsTowardsTheWarmUp) {
  // Calls of 2^16 iterations lasting 5 ms (the first 10 ms): the growth ends
  // after two calls, 15 ms; 7 calls make up the plan's 0.05 s of warm-up, and
  // 40 its 0.2 s window, exactly.
  for (const Wait& w : waits) {
    SCOPED_TRACE(w.name);
    const RateMeasurement m = measure(
        w, {.ns_per_iteration = 0, .ns_per_call = 5000000, .slow_call = 0, .slow_ns = 5000000});
    ASSERT_TRUE(m.ok) << m.why;
    EXPECT_EQ(m.pieces, 40u);
    EXPECT_NEAR(m.seconds, 0.2, 1e-12);
    EXPECT_NEAR(m.warm_up_seconds, 0.05, 1e-12);
    EXPECT_EQ(clock_script.counts.size(), 2u + 7 + 40);
  }
}

TEST(MeasureRate, ABadClockEndsItAtOnce) {
  // Each case ends with a reason, having spun exactly what the calls before
  // the bad reading spun (see above for the readings of each phase).
  // With 0.3 s and a second, whose warm-up has calls of its own; readings 21
  // to 35 end the warm-up calls, 36 to 95 the measuring ones.
  struct Case {
    const char* name;
    ScriptedClock clock;
    const char* why;
    std::uint64_t spun;
    const RateWindows* windows = &long_windows;
  } const cases[] = {
      // One row a case, as the table reads.
      // clang-format off
      {"no clock at all", {.fail_from = 0}, "the clock cannot be read", 0},
      // Reading 9 ends call 4, of 2^20.
      {"a clock that fails later", {.fail_from = 9}, "the clock cannot be read",
       (std::uint64_t{1} << 21) - (std::uint64_t{1} << 16)},
      // Calls 0 to 3 may take no time; call 4, of 2^20, may not.
      {"a clock that stands still", {.frozen_from = 0}, "the clock does not advance",
       (std::uint64_t{1} << 21) - (std::uint64_t{1} << 16)},
      // Call 5, of 2^21, spins after reading 10.
      {"a clock that stops after a while", {.frozen_from = 10}, "the clock does not advance",
       (std::uint64_t{1} << 22) - (std::uint64_t{1} << 16)},
      // Reading 7 ends call 3, of 2^19.
      {"a clock that runs backwards", {.back_at = 7}, "the clock went backwards",
       (std::uint64_t{1} << 20) - (std::uint64_t{1} << 16)},
      // 1 ns a call, whatever its length: 10 ms are never reached, and the
      // growth stops after the call of 2^30.
      {"a clock that creeps", {.ns_per_iteration = 0, .ns_per_call = 1},
       "the clock advances too slowly", (std::uint64_t{1} << 31) - (std::uint64_t{1} << 16)},
      // Reading 20 starts the calls back to back.
      {"a clock that fails after the growth", {.fail_from = 20}, "the clock cannot be read",
       growth_iterations},
      // Reading 27 ends warm-up call 6.
      {"a clock that fails in the warm-up", {.fail_from = 27}, "the clock cannot be read",
       growth_iterations + 7 * piece},
      // Call 10 + 31, the 17th measuring one, spins after reading 51.
      {"a clock that stops in the measurement", {.frozen_from = 52}, "the clock does not advance",
       growth_iterations + 32 * piece},
      // Reading 62 ends call 10 + 41.
      {"a clock that runs backwards in the measurement", {.back_at = 62},
       "the clock went backwards", growth_iterations + 42 * piece},
      // A plan's window: reading 25 ends call 10 + 4, its fifth.
      {"a clock that runs backwards in a plan's window", {.back_at = 25},
       "the clock went backwards", growth_iterations + 5 * piece, nullptr},
      // clang-format on
  };
  for (const Wait& w : waits) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + ": " + c.name);
      const RateMeasurement m = measure(w, c.clock, c.windows);
      EXPECT_FALSE(m.ok);
      EXPECT_STREQ(m.why, c.why);
      EXPECT_EQ(clock_script.spun, c.spun);
    }
  }
}

// The growth's first two calls, of 2^16 iterations, last 1 ns + slow_ns;
// every later call 1 ns.
ScriptedClock two_slow_calls(std::uint64_t slow_ns) {
  return {
      .ns_per_iteration = 0, .ns_per_call = 1, .slow_call = 0, .slow_calls = 2, .slow_ns = slow_ns};
}

TEST(MeasureRate, ACallCountBoundsEachPhase) {
  // The growth's first two calls last 10 ms, every later one 1 ns: the rest
  // of the plan's warm-up and its window would need 3 * 10^7 and 2 * 10^8
  // calls, and stop at 400 calls each.
  for (const Wait& w : waits) {
    SCOPED_TRACE(w.name);
    const RateMeasurement m = measure(w, two_slow_calls(10000000));
    EXPECT_EQ(m.pieces, 400u);
    EXPECT_EQ(clock_script.counts.size(), 2u + 400 + 400);
    EXPECT_EQ(clock_script.spun, (2u + 400 + 400) << 16);
  }
}

TEST(MeasureRate, TheGrowthEndsAtACallOfExactlyTenMilliseconds) {
  // The first two calls, of 2^16 iterations, last 1 ns + 9999999 ns: 10 ms
  // to the nanosecond, which ends the growth; every later call lasts 1 ns,
  // so a growth that went on would creep up to 2^30 and fail.
  for (const Wait& w : waits) {
    SCOPED_TRACE(w.name);
    const RateMeasurement m = measure(w, two_slow_calls(9999999));
    EXPECT_TRUE(m.ok) << m.why;
    EXPECT_EQ(m.piece_iterations, std::uint64_t{1} << 16);
    EXPECT_EQ(clock_script.counts.size(), 2u + 400 + 400);
  }
}

TEST(MeasureRate, OneCallHeldUpDoesNotEndTheGrowth) {
  // Expected rates are the script's own: 1 ns an iteration (10^9 a second),
  // or 2^16 iterations in 5 ms (13107200 a second).
  struct Case {
    const char* name;
    ScriptedClock clock;
    double rate;
    std::uint64_t piece_iterations;
  } const cases[] = {
      // clang-format off
      // Call 0, of 2^16 (65536 ns), lasts 15 ms; call 1 of 2^16 lasts its
      // 65536 ns, so the growth goes on to 2^24 as it would have.
      {"the first call", {.slow_call = 0, .slow_ns = 15000000 - 65536}, 1e9, piece},
      // Call 4, of 2^20 (about 1 ms), lasts 15 ms.
      {"a later call", {.slow_call = 4, .slow_ns = 15000000 - 1048576}, 1e9, piece},
      // Call 0 lasts 10 ms, call 1 of the same count 5 ms: half is enough.
      {"a next call of half its time",
       {.ns_per_iteration = 0, .ns_per_call = 5000000, .slow_call = 0, .slow_ns = 5000000},
       65536 / 5e-3, std::uint64_t{1} << 16},
      // clang-format on
  };
  for (const Wait& w : waits) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + ": " + c.name);
      const RateMeasurement m = measure(w, c.clock);
      ASSERT_TRUE(m.ok) << m.why;
      // A plan's windows, 0.2 s and 0.05 s.
      EXPECT_GE(m.seconds, 0.2);
      EXPECT_GE(m.warm_up_seconds, 0.05);
      EXPECT_NEAR(m.rate, c.rate, c.rate / 100);
      EXPECT_EQ(m.piece_iterations, c.piece_iterations);
    }
  }
}

}  // namespace
