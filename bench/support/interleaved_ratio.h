// Two pieces of code timed in turn, in a random order in each round, so
// that a machine that speeds up or slows down between them moves both
// alike: the ratio of their times from one run, with its spread.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Returns: the q-quantile of v, the element nearest to it.
inline double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Runs a and b, each of which returns the nanoseconds it took, in turn, in
// an order drawn from seed in each of rounds rounds; sets the counters
// ratio_median, ratio_p10 and ratio_p90 (of a's time over b's) and a_name
// and b_name, the median times of each divided by per.
template <class A, class B>
void interleaved_ratio(benchmark::State& state, A&& a, B&& b, const char* a_name,
                       const char* b_name, double per, int rounds, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> ratios;
  std::vector<double> a_ns;
  std::vector<double> b_ns;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      double ta = 0;
      double tb = 0;
      if (rng() & 1) {
        ta = a();
        tb = b();
      } else {
        tb = b();
        ta = a();
      }
      ratios.push_back(ta / tb);
      a_ns.push_back(ta / per);
      b_ns.push_back(tb / per);
    }
  }
  state.counters["ratio_median"] = percentile(ratios, 0.5);
  state.counters["ratio_p10"] = percentile(ratios, 0.1);
  state.counters["ratio_p90"] = percentile(ratios, 0.9);
  state.counters[a_name] = percentile(a_ns, 0.5);
  state.counters[b_name] = percentile(b_ns, 0.5);
}
