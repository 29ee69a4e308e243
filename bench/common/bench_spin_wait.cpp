// How fast the busy waits iterate: the figures from which the program's waits
// turn into wall-clock time, and how far those figures can be trusted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/pacing.h"

namespace {

void BM_SpinWait(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    spin_wait(n);
  }
  state.counters["iterations_per_second"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpinWait)->Arg(1 << 20)->Arg(1 << 24)->Unit(benchmark::kMillisecond);

// A wait's cost per iteration in core cycles, chunk by chunk. Each chunk
// follows a sleep, as every wait of the program does, and is set against a
// chain of dependent register additions timed right after it: one addition
// a cycle at whatever clock the core runs, so the quotient is in cycles
// whatever the frequency (a virtual machine shows no cycle counter). On a
// shared machine a loop's cost per iteration changes from stretch to
// stretch; the median and the 90th percentile over the chunks say how much.
constexpr int kChunks = 30;
constexpr auto kSleep = std::chrono::milliseconds(50);
constexpr std::uint64_t kChunkIterations = std::uint64_t{1} << 24;
constexpr std::uint64_t kChainRounds = std::uint64_t{1} << 18;  // 64 additions each

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds a cycle takes now.
double seconds_per_cycle() {
  std::uint64_t x = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t r = 0; r < kChainRounds; ++r) {
    // 64 additions, each waiting for the one before: 64 cycles a round; the
    // loop's own counting runs beside them.
    asm volatile(".rept 64\n\taddq $1, %0\n\t.endr" : "+r"(x));
  }
  const double s = seconds_since(start);
  benchmark::DoNotOptimize(x);
  return s / (64.0 * static_cast<double>(kChainRounds));
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

template <typename Wait>
void run_chunks(benchmark::State& state, Wait wait) {
  std::vector<double> cycles;
  for (auto _ : state) {
    for (int k = 0; k < kChunks; ++k) {
      std::this_thread::sleep_for(kSleep);
      const auto start = std::chrono::steady_clock::now();
      wait(kChunkIterations);
      const double s = seconds_since(start);
      cycles.push_back(s / static_cast<double>(kChunkIterations) / seconds_per_cycle());
    }
  }
  state.counters["cycles_per_iteration_median"] = percentile(cycles, 0.5);
  state.counters["cycles_per_iteration_p90"] = percentile(cycles, 0.9);
  state.counters["cycles_per_iteration_min"] = percentile(cycles, 0);
  state.counters["cycles_per_iteration_max"] = percentile(cycles, 1);
}

void BM_SpinWaitCyclesAfterSleep(benchmark::State& state) {
  run_chunks(state, [](std::uint64_t n) { spin_wait(n); });
}

// The copy loop's wait, with the character code of 'a'.
volatile std::uint64_t xor_scratch = 0;
void BM_XorWaitCyclesAfterSleep(benchmark::State& state) {
  run_chunks(state,
             [](std::uint64_t n) { xor_wait(xor_scratch, static_cast<std::uint32_t>(n), 'a'); });
}

BENCHMARK(BM_SpinWaitCyclesAfterSleep)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XorWaitCyclesAfterSleep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
