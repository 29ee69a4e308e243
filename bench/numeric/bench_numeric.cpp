// The numeric kernels beside their native baselines, on the same inputs in the
// same run: complement_product against one multiplication, quad_sqrt against
// its landed form (every operation a soft-float call) and libquadmath's sqrtq.
// Each iteration is one call on the next input, except in the benchmarks that
// set complement_product against the plain recursion round by round.
#include <benchmark/benchmark.h>
#include <quadmath.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "landed_quad_sqrt.h"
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

// Square roots: integers converted from 64-bit words, as the root-search mixer
// takes them, spread over every magnitude; fractions, random significands with
// exponents from 2^-64 to 2^64; and the two mixed, three integers to a fraction.
using RootInputs = std::array<QuadValue, kInputs>;

RootInputs integer_roots() {
  std::mt19937_64 rng(0xBE7C0003);
  RootInputs v{};
  for (std::size_t i = 0; i < kInputs; ++i) v[i] = static_cast<QuadValue>((rng() >> (i % 64)) | 1);
  return v;
}

QuadValue random_fraction(std::mt19937_64& rng) {
  struct Bits {
    u64 lo, hi;
  };
  const u64 field = 16383 - 64 + rng() % 129;
  return std::bit_cast<QuadValue>(Bits{rng(), (field << 48) | (rng() >> 16)});
}

RootInputs fraction_roots() {
  std::mt19937_64 rng(0xBE7C0005);
  RootInputs v{};
  for (QuadValue& x : v) x = random_fraction(rng);
  return v;
}

RootInputs mixed_roots() {
  std::mt19937_64 rng(0xBE7C0006);
  RootInputs v{};
  for (std::size_t i = 0; i < kInputs; ++i) {
    v[i] = i % 4 == 3 ? random_fraction(rng) : static_cast<QuadValue>((rng() >> (i % 64)) | 1);
  }
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

const RootInputs kRootInputs = integer_roots();
const RootInputs kFractionRoots = fraction_roots();
const RootInputs kMixedRoots = mixed_roots();

QuadValue libquadmath_sqrt(QuadValue x) { return sqrtq(x); }

template <QuadValue (*Root)(QuadValue)>
void run_roots(benchmark::State& state, const RootInputs& inputs) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Root(inputs[i]));
    i = (i + 1) & (kInputs - 1);
  }
}

void BM_Sqrtq(benchmark::State& s) { run_roots<libquadmath_sqrt>(s, kRootInputs); }
void BM_QuadSqrt(benchmark::State& s) { run_roots<quad_sqrt>(s, kRootInputs); }
void BM_LandedQuadSqrt(benchmark::State& s) { run_roots<landed_quad_sqrt>(s, kRootInputs); }
void BM_Sqrtq_Mixed(benchmark::State& s) { run_roots<libquadmath_sqrt>(s, kMixedRoots); }
void BM_QuadSqrt_Mixed(benchmark::State& s) { run_roots<quad_sqrt>(s, kMixedRoots); }
BENCHMARK(BM_Sqrtq);
BENCHMARK(BM_QuadSqrt);
BENCHMARK(BM_LandedQuadSqrt);
BENCHMARK(BM_Sqrtq_Mixed);
BENCHMARK(BM_QuadSqrt_Mixed);

// quad_sqrt and sqrtq timed in turn, as the complement product against the
// plain recursion above: 201 rounds in one run, each a sweep over all inputs
// by one and then the other in a random order; the median ratio of their
// times and its 10th and 90th percentiles.
template <QuadValue (*Root)(QuadValue)>
double root_sweep_ns(const RootInputs& inputs) {
  // The results' bits folded by XOR: a binary128 sum would add a soft-float
  // call to each side.
  struct Bits {
    u64 lo, hi;
  };
  u64 folded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const QuadValue x : inputs) {
    const Bits b = std::bit_cast<Bits>(Root(x));
    folded ^= b.lo ^ b.hi;
  }
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(folded);
  return std::chrono::duration<double, std::nano>(end - start).count();
}

void run_over_sqrtq(benchmark::State& state, const RootInputs& inputs) {
  interleaved_ratio(
      state, [&] { return root_sweep_ns<quad_sqrt>(inputs); },
      [&] { return root_sweep_ns<libquadmath_sqrt>(inputs); }, "routine_ns", "sqrtq_ns",
      static_cast<double>(kInputs), kRounds, 0xBE7C0007);
}

void BM_QuadSqrtOverSqrtq_Mixed(benchmark::State& s) { run_over_sqrtq(s, kMixedRoots); }
void BM_QuadSqrtOverSqrtq_Integers(benchmark::State& s) { run_over_sqrtq(s, kRootInputs); }
void BM_QuadSqrtOverSqrtq_Fractions(benchmark::State& s) { run_over_sqrtq(s, kFractionRoots); }
BENCHMARK(BM_QuadSqrtOverSqrtq_Mixed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadSqrtOverSqrtq_Integers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadSqrtOverSqrtq_Fractions)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
