// How fast spin_wait iterates: the figure from which the program's waits turn
// into wall-clock time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/pacing.h"

static void BM_SpinWait(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    spin_wait(n);
  }
  state.counters["iterations_per_second"] = benchmark::Counter(
      static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpinWait)->Arg(1 << 20)->Arg(1 << 24)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
