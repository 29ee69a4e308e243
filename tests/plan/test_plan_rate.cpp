// The plan tool without --rate: the rate it measures for itself, against the
// rate this test measures with the real spin_wait, and the times it prints
// from that rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/pacing.h"
#include "test_clock.h"

namespace {

// The fastest of five calls of 2^25 iterations (some 25 ms each here).
double own_rate() {
  constexpr std::uint64_t n = std::uint64_t{1} << 25;
  double best = 1e9;
  for (int k = 0; k < 5; ++k) {
    const double start = monotonic_seconds();
    spin_wait(n);
    const double took = monotonic_seconds() - start;
    best = took < best ? took : best;
  }
  return static_cast<double>(n) / best;
}

std::string plan_output() {
  std::string out;
  std::FILE* p = popen(QUILL_PLAN_TOOL " " QUILL_EXAMPLE_TEXT, "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
  pclose(p);
  return out;
}

TEST(PlanRate, MeasuredRateIsPlausibleAndTheTimesFollowFromIt) {
  const std::string out = plan_output();
  double mantissa = 0;
  int exponent = 0;
  ASSERT_EQ(
      std::sscanf(out.c_str(),
                  "The run of: quillobrantix \"%*[^\"]\"\nBusy waits are timed at %lf x 10^%d",
                  &mantissa, &exponent),
      2)
      << out;
  const double rate = mantissa * std::pow(10.0, exponent);
  // A shared machine moves the rate by tens of percent between two
  // measurements; a plan that inverted or mis-scaled its rate would be off
  // by orders of magnitude.
  const double own = own_rate();
  EXPECT_GT(rate, own / 4) << out;
  EXPECT_LT(rate, own * 4) << out;

  // The banner ends after 900100 + 18 * 555555 us of sleeps and 14545417919
  // iterations of busy waits at the printed rate (three significant digits,
  // so the end is known to within 0.5 %).
  const std::size_t at = out.find("Banner: 18 slices, 72 bytes, from 900.1 ms to ");
  ASSERT_NE(at, std::string::npos) << out;
  double end = 0;
  ASSERT_EQ(
      std::sscanf(out.c_str() + at, "Banner: 18 slices, 72 bytes, from 900.1 ms to %lf s", &end), 1)
      << out;
  const double expected = 0.9001 + 9.99999 + 14545417919.0 / rate;
  EXPECT_NEAR(end, expected, expected * 0.005 + 0.005) << out;
}

}  // namespace
