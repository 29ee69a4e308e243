// How well the plan's short rate windows agree with long ones: a measurement
// of the program's own spin_wait (or xor_wait) with the windows a plan uses
// (rate_windows) and one with 0.3 s of warm-up (the growth included) and a
// window of a second, about the windows it used before, in turn, each pair
// in the other order from the last, so that a drift of the machine's speed
// falls on both alike. The counters, in per cent:
//   ratio_median     the median of short / long - 1, the short windows' bias
//   ratio_q1, ratio_q3, ratio_min, ratio_max   its quartiles and extremes
//   short_iqr, long_iqr   the interquartile range of each kind's rates over
//                    their median: how far one measurement of it may fall
//                    from the next (equal spreads, equal accuracy)
// and short_s, the median wall time of one short measurement, in seconds.
// Each iteration is one pair; the iterations are fixed (24, some 40 s), as a
// pair takes some 1.6 s and the quartiles need a few dozen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/monotonic_clock.h"
#include "plan/measure_rate.h"

namespace {

constexpr RateWindows long_windows{300000000, 1000000000};  // 0.3 s, 1 s

double now_seconds() {
  std::uint64_t ns = 0;
  return read_monotonic_ns(ns) ? static_cast<double>(ns) / 1e9 : 0;
}

// The q-quantile of values (0 <= q <= 1), between the two nearest when it
// falls between them.
double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double part = at - static_cast<double>(below);
  return values[below] + part * (values[above] - values[below]);
}

double spread(const std::vector<double>& rates) {
  return (quantile(rates, 0.75) - quantile(rates, 0.25)) / quantile(rates, 0.5) * 100;
}

void BM_ShortAgainstLongWindows(benchmark::State& state, RateClock (*make_clock)()) {
  const RateClock clock = make_clock();
  std::vector<double> ratios;
  std::vector<double> short_rates;
  std::vector<double> long_rates;
  std::vector<double> short_seconds;
  bool short_first = true;
  for (auto _ : state) {
    RateMeasurement short_m{};
    RateMeasurement long_m{};
    double took = 0;
    const auto measure_short = [&] {
      const double start = now_seconds();
      short_m = measure_spin_rate(clock, rate_windows);
      took = now_seconds() - start;
    };
    if (short_first) {
      measure_short();
      long_m = measure_spin_rate(clock, long_windows);
    } else {
      long_m = measure_spin_rate(clock, long_windows);
      measure_short();
    }
    short_first = !short_first;
    if (!short_m.ok || !long_m.ok) {
      state.SkipWithError(short_m.ok ? long_m.why : short_m.why);
      return;
    }
    ratios.push_back((short_m.rate / long_m.rate - 1) * 100);
    short_rates.push_back(short_m.rate);
    long_rates.push_back(long_m.rate);
    short_seconds.push_back(took);
  }
  if (ratios.empty()) {
    return;
  }
  state.counters["ratio_median"] = quantile(ratios, 0.5);
  state.counters["ratio_q1"] = quantile(ratios, 0.25);
  state.counters["ratio_q3"] = quantile(ratios, 0.75);
  state.counters["ratio_min"] = quantile(ratios, 0);
  state.counters["ratio_max"] = quantile(ratios, 1);
  state.counters["short_iqr"] = spread(short_rates);
  state.counters["long_iqr"] = spread(long_rates);
  state.counters["short_s"] = quantile(short_seconds, 0.5);
}

BENCHMARK_CAPTURE(BM_ShortAgainstLongWindows, spin_wait, &program_rate_clock)
    ->Iterations(24)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ShortAgainstLongWindows, xor_wait, &program_xor_rate_clock)
    ->Iterations(24)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
