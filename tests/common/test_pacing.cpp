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

// The XOR of j over 0 <= j < n, closed form: the XOR of 0..m is m, 1, m + 1,
// 0 for m % 4 = 0, 1, 2, 3 (here m = n - 1).
std::uint64_t xor_below(std::uint64_t n) {
  if (n == 0) return 0;
  const std::uint64_t m = n - 1;
  const std::uint64_t by_rest[4] = {m, 1, m + 1, 0};
  return by_rest[m % 4];
}

TEST(XorWait, XorsEveryIterationIntoTheScratchWord) {
  // XORing j ^ c over n iterations gives the XOR of 0..n-1, and c once more
  // for odd n; c is widened with its sign. The scratch word starts from a
  // pattern of its own, which the wait must keep XORing into.
  struct Case {
    std::uint32_t n;
    std::int32_t c;
  } const cases[] = {
      {0, 65}, {1, 65}, {4, -1}, {7, -128}, {99999999, 0}, {99999999, 'A'}, {99999999, 127},
      {99999999, -128}, {99999999, -1},
  };
  constexpr std::uint64_t start = 0xA5A5F00DCAFE1234;
  for (const Case& k : cases) {
    volatile std::uint64_t scratch = start;
    xor_wait(scratch, k.n, k.c);
    const std::uint64_t c64 = static_cast<std::uint64_t>(std::int64_t{k.c});
    EXPECT_EQ(scratch, start ^ xor_below(k.n) ^ (k.n % 2 == 1 ? c64 : 0))
        << "n = " << k.n << ", c = " << k.c;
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
