// The plan tool without --rate: the rates it measures for itself, against the
// rates this test measures with the real spin_wait and xor_wait, and the
// times it prints from each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/pacing.h"
#include "report_words.h"
#include "run/run_schedule.h"
#include "test_clock.h"

namespace {

// The fastest of five calls of 2^25 iterations (some 10 to 25 ms each here)
// of wait.
template <typename Wait>
double own_rate(Wait wait) {
  constexpr std::uint64_t n = std::uint64_t{1} << 25;
  double best = 1e9;
  for (int k = 0; k < 5; ++k) {
    const double start = monotonic_seconds();
    wait(n);
    const double took = monotonic_seconds() - start;
    best = took < best ? took : best;
  }
  return static_cast<double>(n) / best;
}

double own_spin_rate() {
  return own_rate([](std::uint64_t n) { spin_wait(n); });
}

double own_xor_rate() {
  volatile std::uint64_t scratch = 0;
  return own_rate(
      [&scratch](std::uint64_t n) { xor_wait(scratch, static_cast<std::uint32_t>(n), 0); });
}

// Returns: the rate printed after what, or 0.
double rate_after(const std::string& out, const std::string& what) {
  const std::size_t at = out.find(what);
  double mantissa = 0;
  int exponent = 0;
  if (at == std::string::npos ||
      std::sscanf(out.c_str() + at + what.size(), "%lf x 10^%d", &mantissa, &exponent) != 2) {
    return 0;
  }
  return mantissa * std::pow(10.0, exponent);
}

std::string plan_output() {
  std::string out;
  std::FILE* p = popen(QUILL_PLAN_TOOL " " QUILL_EXAMPLE_TEXT, "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
  pclose(p);
  return squeezed(out);
}

TEST(PlanRate, MeasuredRatesArePlausibleAndTheTimesFollowFromThem) {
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
  const double own = own_spin_rate();
  EXPECT_GT(rate, own / 4) << out;
  EXPECT_LT(rate, own * 4) << out;

  // The banner ends after 900100 + 18 * 555555 us of sleeps and the busy
  // waits of its table at the printed rate (three significant digits, so the
  // end is known to within 0.5 %).
  std::uint64_t banner_iterations = 0;
  for (const BannerSlice& slice : run_schedule::banner_slices) {
    for (std::uint8_t j = 0; j < slice.wait_count; ++j) banner_iterations += slice.waits[j];
  }
  const std::size_t at = out.find("Banner: 18 slices, 72 bytes, from 900.1 ms to ");
  ASSERT_NE(at, std::string::npos) << out;
  double end = 0;
  ASSERT_EQ(
      std::sscanf(out.c_str() + at, "Banner: 18 slices, 72 bytes, from 900.1 ms to %lf s", &end), 1)
      << out;
  const double expected = 0.9001 + 9.99999 + static_cast<double>(banner_iterations) / rate;
  EXPECT_NEAR(end, expected, expected * 0.005 + 0.005) << out;

  // The XOR wait's rate on a line of its own, measured with the program's
  // xor_wait, and the copy loop's 32 XOR waits of 99999999 iterations timed
  // at it (printed to three significant digits).
  const double xor_rate = rate_after(out, " The copy loop's XOR waits are timed at ");
  ASSERT_GT(xor_rate, 0) << out;
  EXPECT_NE(out.find(" iterations a second (measured now: the program's xor_wait ran "),
            std::string::npos)
      << out;
  const double own_xor = own_xor_rate();
  EXPECT_GT(xor_rate, own_xor / 4) << out;
  EXPECT_LT(xor_rate, own_xor * 4) << out;
  const std::size_t xor_at = out.find("XOR waits 3199999968 iterations (");
  ASSERT_NE(xor_at, std::string::npos) << out;
  double xor_time = 0;
  char unit[3] = "";
  ASSERT_EQ(std::sscanf(out.c_str() + xor_at, "XOR waits 3199999968 iterations (%lf %2[ms])",
                        &xor_time, unit),
            2)
      << out;
  // Below a second on a fast machine, the time is in ms.
  const double xor_seconds = std::string(unit) == "ms" ? xor_time / 1e3 : xor_time;
  const double xor_expected = 3199999968.0 / xor_rate;
  EXPECT_NEAR(xor_seconds, xor_expected, xor_expected * 0.005 + 0.005) << out;
}

}  // namespace
