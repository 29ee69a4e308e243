// The real pacing routines, in whatever build the tests are compiled with
// (the release preset runs them optimised).
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>

#include "common/common.h"

namespace {

TEST(SpinWait, RunsExactlyTheRequestedIterations) {
  // The scratch word advances once per iteration, so the difference is the
  // number of iterations actually executed.
  for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{12345},
                                std::uint64_t{20000000}}) {
    const std::uint64_t before = spin_wait_ticks();
    spin_wait(n);
    EXPECT_EQ(spin_wait_ticks() - before, n) << "n = " << n;
  }
}

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(SleepUs, HonoursAWaitOfMoreThanASecondInFull) {
  // A lower bound only: the sleep must not end early (usleep may refuse a
  // second or more, which would end it at once).
  const double start = monotonic_seconds();
  sleep_us(1200000);
  EXPECT_GE(monotonic_seconds() - start, 1.2);
}

TEST(SleepUs, ZeroReturnsAtOnceAndDoesNotSpin) {
  const std::uint64_t before = spin_wait_ticks();
  sleep_us(0);
  EXPECT_EQ(spin_wait_ticks(), before);
}

}  // namespace
