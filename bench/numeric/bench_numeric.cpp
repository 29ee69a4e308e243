// complement_product beside its baselines, on the same inputs in the same run:
// one multiplication and the plain recursion. Each iteration is one call on
// the next input, except in the benchmarks that set the routine against the
// plain recursion round by round. (quad_sqrt's are in bench_quad_sqrt.cpp.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/numeric.h"
#include "plain_complement_product.h"
#include "support/interleaved_ratio.h"

using namespace quillobrantix;

namespace {

using u64 = std::uint64_t;

constexpr std::size_t kInputs = 4096;  // a power of two, for the index mask
static_assert((kInputs & (kInputs - 1)) == 0);

struct Pair {
  u64 a;
  u64 b;
};
using Pairs = std::array<Pair, kInputs>;

// The ratio mixer's operands: a scaled ratio below 10^9 and that ratio over a
// divisor of 1 to 3 plus a bit-count offset of at most 2^28.
Pairs mixer_pairs() {
  std::mt19937_64 rng(0xBE7C0001);
  std::uniform_int_distribution<u64> t_dist(0, 999999999);
  std::uniform_int_distribution<u64> off_dist(0, u64{1} << 28);
  std::uniform_int_distribution<u64> d_dist(1, 3);
  Pairs p{};
  for (Pair& x : p) {
    x.a = t_dist(rng);
    x.b = off_dist(rng) + x.a / d_dist(rng);
  }
  return p;
}

Pairs full_pairs() {
  std::mt19937_64 rng(0xBE7C0002);
  Pairs p{};
  for (Pair& x : p) x = Pair{rng(), rng()};
  return p;
}

const Pairs kMixerPairs = mixer_pairs();
const Pairs kFullPairs = full_pairs();

// The recursion written out plainly: the speed the shipped routine must
// beat, and its call count the figure the routine must match call for call.
PlainCallCount plain_counts;
u64 plain_recursion(u64 a, u64 b) { return plain_complement_product(a, b, plain_counts); }

// Recursive calls (beyond the top-level one) per top-level call, on average.
double recursive_calls_per_call(const Pairs& pairs) {
  plain_counts = {};
  for (const Pair& p : pairs) benchmark::DoNotOptimize(plain_recursion(p.a, p.b));
  return static_cast<double>(plain_counts.calls - kInputs) / static_cast<double>(kInputs);
}

template <u64 (*Product)(u64, u64), bool Recursive = true>
void run_pairs(benchmark::State& state, const Pairs& pairs) {
  std::size_t i = 0;
  for (auto _ : state) {
    const Pair& p = pairs[i];
    benchmark::DoNotOptimize(Product(p.a, p.b));
    i = (i + 1) & (kInputs - 1);
  }
  if (Recursive) state.counters["recursive_calls"] = recursive_calls_per_call(pairs);
}

u64 native_complement_product(u64 a, u64 b) { return ~(a * b); }

void BM_Native_MixerOperands(benchmark::State& s) {
  run_pairs<native_complement_product, false>(s, kMixerPairs);
}
void BM_ComplementProduct_MixerOperands(benchmark::State& s) {
  run_pairs<complement_product>(s, kMixerPairs);
}
void BM_PlainRecursion_MixerOperands(benchmark::State& s) {
  run_pairs<plain_recursion>(s, kMixerPairs);
}
void BM_Native_FullOperands(benchmark::State& s) {
  run_pairs<native_complement_product, false>(s, kFullPairs);
}
void BM_ComplementProduct_FullOperands(benchmark::State& s) {
  run_pairs<complement_product>(s, kFullPairs);
}
void BM_PlainRecursion_FullOperands(benchmark::State& s) {
  run_pairs<plain_recursion>(s, kFullPairs);
}

// The routine and the plain recursion timed in turn, in a random order in each
// of 201 rounds, each round a sweep over all inputs: the ratio of their times
// (median and the 10th and 90th percentiles over the rounds) from one run, so
// that a machine that speeds up or slows down between benchmarks moves both
// alike. The other benchmarks time each alone.
constexpr int kRounds = 201;

template <u64 (*Product)(u64, u64)>
double sweep_ns(const Pairs& pairs) {
  u64 sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Pair& p : pairs) sum += Product(p.a, p.b);
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double, std::nano>(end - start).count();
}

void run_over_plain(benchmark::State& state, const Pairs& pairs) {
  interleaved_ratio(
      state, [&] { return sweep_ns<complement_product>(pairs); },
      [&] { return sweep_ns<plain_recursion>(pairs); }, "routine_ns", "plain_ns",
      static_cast<double>(kInputs), kRounds, 0xBE7C0004);
}

void BM_ComplementProductOverPlain_MixerOperands(benchmark::State& s) {
  run_over_plain(s, kMixerPairs);
}
void BM_ComplementProductOverPlain_FullOperands(benchmark::State& s) {
  run_over_plain(s, kFullPairs);
}
BENCHMARK(BM_ComplementProductOverPlain_MixerOperands)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComplementProductOverPlain_FullOperands)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Native_MixerOperands);
BENCHMARK(BM_ComplementProduct_MixerOperands);
BENCHMARK(BM_PlainRecursion_MixerOperands);
BENCHMARK(BM_Native_FullOperands);
BENCHMARK(BM_ComplementProduct_FullOperands);
BENCHMARK(BM_PlainRecursion_FullOperands);

}  // namespace

BENCHMARK_MAIN();
