// The numeric kernels beside their native baselines, on the same inputs in the
// same run: complement_product against one multiplication, quad_sqrt against
// its landed form (every halving a multiplication) and libquadmath's sqrtq.
// Each iteration is one call on the next input.
#include <benchmark/benchmark.h>
#include <quadmath.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <random>

#include "landed_quad_sqrt.h"
#include "numeric/numeric.h"
#include "plain_complement_product.h"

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

void BM_Native_MixerOperands(benchmark::State& s) { run_pairs<native_complement_product, false>(s, kMixerPairs); }
void BM_ComplementProduct_MixerOperands(benchmark::State& s) { run_pairs<complement_product>(s, kMixerPairs); }
void BM_PlainRecursion_MixerOperands(benchmark::State& s) { run_pairs<plain_recursion>(s, kMixerPairs); }
void BM_Native_FullOperands(benchmark::State& s) { run_pairs<native_complement_product, false>(s, kFullPairs); }
void BM_ComplementProduct_FullOperands(benchmark::State& s) { run_pairs<complement_product>(s, kFullPairs); }
void BM_PlainRecursion_FullOperands(benchmark::State& s) { run_pairs<plain_recursion>(s, kFullPairs); }

BENCHMARK(BM_Native_MixerOperands);
BENCHMARK(BM_ComplementProduct_MixerOperands);
BENCHMARK(BM_PlainRecursion_MixerOperands);
BENCHMARK(BM_Native_FullOperands);
BENCHMARK(BM_ComplementProduct_FullOperands);
BENCHMARK(BM_PlainRecursion_FullOperands);

// Square roots: integers converted from 64-bit words, as the root-search mixer
// takes them, spread over every magnitude.
std::array<QuadValue, kInputs> root_inputs() {
  std::mt19937_64 rng(0xBE7C0003);
  std::array<QuadValue, kInputs> v{};
  for (std::size_t i = 0; i < kInputs; ++i) v[i] = static_cast<QuadValue>((rng() >> (i % 64)) | 1);
  return v;
}
const std::array<QuadValue, kInputs> kRootInputs = root_inputs();

QuadValue libquadmath_sqrt(QuadValue x) { return sqrtq(x); }

template <QuadValue (*Root)(QuadValue)>
void run_roots(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Root(kRootInputs[i]));
    i = (i + 1) & (kInputs - 1);
  }
}

void BM_Sqrtq(benchmark::State& s) { run_roots<libquadmath_sqrt>(s); }
void BM_QuadSqrt(benchmark::State& s) { run_roots<quad_sqrt>(s); }
void BM_LandedQuadSqrt(benchmark::State& s) { run_roots<landed_quad_sqrt>(s); }
BENCHMARK(BM_Sqrtq);
BENCHMARK(BM_QuadSqrt);
BENCHMARK(BM_LandedQuadSqrt);

}  // namespace

BENCHMARK_MAIN();
