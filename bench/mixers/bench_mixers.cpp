// How long the mixers take: one pass and the full run of the ratio mixer,
// the ratio term alone, one search attempt of the root mixer, and a root-mixer
// call whose searches hit at once (what remains of a call besides its searches).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "mixers/mixers.h"

namespace {

constexpr std::uint64_t kOnes = ~std::uint64_t{0};

// Seconds for 10^8 passes, from the time per pass: time / (1e-8 * passes).
benchmark::Counter seconds_per_full_run() {
  return benchmark::Counter(
      1e-8, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MixByRatioPass(benchmark::State& state) {
  WordBlock b{{1, 2, kOnes, kOnes}};
  std::uint64_t i = 0;
  for (auto _ : state) {
    mix_by_ratio_pass(b, i++);
    benchmark::DoNotOptimize(b);
  }
  state.counters["s_per_1e8_passes"] = seconds_per_full_run();
}
BENCHMARK(BM_MixByRatioPass);

// The pass's own share apart from the complement product: the extended
// quotient and product on a changing pair of words.
void BM_ScaleRatio(benchmark::State& state) {
  std::uint64_t x = 0x9E3779B97F4A7C15;
  std::uint64_t y = 0xD1B54A32D192ED03;
  for (auto _ : state) {
    x += 0x9E3779B97F4A7C15;
    benchmark::DoNotOptimize(scale_ratio(x, y));
  }
}
BENCHMARK(BM_ScaleRatio);

void BM_MixByRatioFull(benchmark::State& state) {
  for (auto _ : state) {
    WordBlock b{{1, 2, kOnes, kOnes}};
    mix_by_ratio(b);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_MixByRatioFull)->Iterations(1)->Unit(benchmark::kSecond);

// One attempt of the search: four draws from random(), the root, the rounding
// and the comparison with the first turn's target.
void BM_MixByRootsSearchAttempt(benchmark::State& state) {
  long hits = 0;
  for (auto _ : state) {
    hits += round_root(draw_search_number(kRandomDraws)) == 57086;
  }
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_MixByRootsSearchAttempt);

// Draws that hit every turn's target at the first attempt: n = target^2, r3 = 1
// cancelling the sign extension for n >= 2^31.
struct HitDraws {
  long draws[20];
  int used;
};

long next_hit(void* context) {
  auto* h = static_cast<HitDraws*>(context);
  return h->draws[h->used++ % 20];
}

void BM_MixByRootsCallWithImmediateHits(benchmark::State& state) {
  HitDraws h{{}, 0};
  const std::uint64_t targets[] = {57086, 57999, 30501, 36809, 7762};
  for (int t = 0; t < 5; ++t) {
    const std::uint64_t n = targets[t] * targets[t];
    h.draws[4 * t] = static_cast<long>(n & 0xFFFF);
    h.draws[4 * t + 1] = static_cast<long>(n >> 16);
    h.draws[4 * t + 2] = n >= (std::uint64_t{1} << 31) ? 1 : 0;
    h.draws[4 * t + 3] = 0;
  }
  for (auto _ : state) {
    h.used = 0;
    WordBlock b{{0, 0, 0, 0x0123456789ABCDEF}};
    benchmark::DoNotOptimize(mix_by_roots_bounded(b, DrawSource{&next_hit, &h}, 5));
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_MixByRootsCallWithImmediateHits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
