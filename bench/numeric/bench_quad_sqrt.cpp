// quad_sqrt against libquadmath's sqrtq (correctly rounded), class of input by
// class of input, in one process: each benchmark times a sweep of one and a
// sweep of the other over the same 2^16 inputs in turn, in a random order in
// each of 51 rounds, and reports the median ratio of their times with its
// 10th and 90th percentiles (interleaved_ratio.h). The sweeps are that long
// because the branch predictor learns a short one: over the same 4096 inputs
// swept again and again, its branches on the data came true as they do not
// on inputs met once, and g++'s code, which branches where clang++'s selects,
// took 52 ns a root where 2^16 inputs give 70 ns.
//
// Throughput sweeps call on one input after another, the results only folded
// together; latency sweeps make each input depend on the result before it
// (a dependent chain), so that a call cannot start before the last ends.
#include <benchmark/benchmark.h>
#include <quadmath.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/numeric.h"
#include "numeric/quad_sqrt_sequence.h"
#include "numeric/unpacked_quad.h"
#include "support/interleaved_ratio.h"

using namespace quillobrantix;

namespace {

using u64 = std::uint64_t;

struct Bits {
  u64 lo, hi;
};
static_assert(sizeof(Bits) == sizeof(QuadValue));

constexpr std::size_t kInputs = std::size_t{1} << 16;
constexpr int kRounds = 51;
using Inputs = std::vector<QuadValue>;

QuadValue from_bits(u64 hi, u64 lo) { return std::bit_cast<QuadValue>(Bits{lo, hi}); }

// 64-bit words of every magnitude converted, as the root-search mixer takes
// them.
Inputs integers() {
  std::mt19937_64 rng(0xBE7C0011);
  Inputs v(kInputs);
  for (std::size_t i = 0; i < kInputs; ++i) v[i] = static_cast<QuadValue>((rng() >> (i % 64)) | 1);
  return v;
}

// Positive normal values, every exponent field from 1 to 0x7FFE equally
// likely, random fractions.
Inputs normals() {
  std::mt19937_64 rng(0xBE7C0012);
  Inputs v(kInputs);
  for (QuadValue& x : v) x = from_bits(((rng() % 0x7FFE + 1) << 48) | (rng() >> 16), rng());
  return v;
}

// Every pattern: a random sign, every exponent field from 0 to 0x7FFF equally
// likely and a random fraction, and one input in 32 drawn from the values
// such patterns almost never are: +0, -0, +inf, -inf, quiet and signaling
// NaN, positive and negative subnormals.
Inputs whole_domain() {
  std::mt19937_64 rng(0xBE7C0013);
  constexpr u64 kSign = u64{1} << 63;
  constexpr u64 kInfinity = u64{0x7FFF} << 48;
  constexpr u64 kFraction = (u64{1} << 48) - 1;
  Inputs v(kInputs);
  for (QuadValue& x : v) {
    const u64 sign = rng() & kSign;
    if (rng() % 32 != 0) {
      x = from_bits(sign | ((rng() % 0x8000) << 48) | (rng() >> 16), rng());
      continue;
    }
    switch (rng() % 8) {
      case 0:
        x = from_bits(0, 0);
        break;
      case 1:
        x = from_bits(kSign, 0);
        break;
      case 2:
        x = from_bits(kInfinity, 0);
        break;
      case 3:
        x = from_bits(kSign | kInfinity, 0);
        break;
      case 4:
        x = from_bits(sign | kInfinity | (u64{1} << 47) | (rng() & kFraction >> 1), rng());
        break;
      case 5:
        x = from_bits(sign | kInfinity | (rng() & kFraction >> 1), rng() | 1);
        break;
      case 6:
        x = from_bits(rng() & kFraction, rng() | 1);
        break;
      default:
        x = from_bits(kSign | (rng() & kFraction), rng() | 1);
        break;
    }
  }
  return v;
}

const Inputs kIntegers = integers();
const Inputs kNormals = normals();
const Inputs kWholeDomain = whole_domain();

QuadValue libquadmath_sqrt(QuadValue x) { return sqrtq(x); }

// A zero the compiler cannot see: a result masked by it is a real data
// dependency of the next input, which the processor must wait for.
volatile u64 g_zero = 0;

template <QuadValue (*Root)(QuadValue), bool kChained>
double sweep_ns(const Inputs& inputs) {
  const u64 zero = g_zero;
  u64 folded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const QuadValue input : inputs) {
    Bits b = std::bit_cast<Bits>(input);
    if constexpr (kChained) {
      b.lo ^= folded & zero;
      b.hi ^= folded & zero;
    }
    const Bits r = std::bit_cast<Bits>(Root(std::bit_cast<QuadValue>(b)));
    // Folded by XOR: a binary128 sum would add a soft-float call to each side.
    folded ^= r.lo ^ r.hi;
  }
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(folded);
  return std::chrono::duration<double, std::nano>(end - start).count();
}

template <bool kChained>
void run_over_sqrtq(benchmark::State& state, const Inputs& inputs, u64 seed) {
  interleaved_ratio(
      state, [&] { return sweep_ns<quad_sqrt, kChained>(inputs); },
      [&] { return sweep_ns<libquadmath_sqrt, kChained>(inputs); }, "routine_ns", "sqrtq_ns",
      static_cast<double>(kInputs), kRounds, seed);
}

void BM_QuadSqrtOverSqrtq_Integers_Throughput(benchmark::State& s) {
  run_over_sqrtq<false>(s, kIntegers, 0xBE7C0021);
}
void BM_QuadSqrtOverSqrtq_Integers_Latency(benchmark::State& s) {
  run_over_sqrtq<true>(s, kIntegers, 0xBE7C0022);
}
void BM_QuadSqrtOverSqrtq_Normals_Throughput(benchmark::State& s) {
  run_over_sqrtq<false>(s, kNormals, 0xBE7C0023);
}
void BM_QuadSqrtOverSqrtq_Normals_Latency(benchmark::State& s) {
  run_over_sqrtq<true>(s, kNormals, 0xBE7C0024);
}
void BM_QuadSqrtOverSqrtq_WholeDomain_Throughput(benchmark::State& s) {
  run_over_sqrtq<false>(s, kWholeDomain, 0xBE7C0025);
}
void BM_QuadSqrtOverSqrtq_WholeDomain_Latency(benchmark::State& s) {
  run_over_sqrtq<true>(s, kWholeDomain, 0xBE7C0026);
}
BENCHMARK(BM_QuadSqrtOverSqrtq_Integers_Throughput)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadSqrtOverSqrtq_Integers_Latency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadSqrtOverSqrtq_Normals_Throughput)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadSqrtOverSqrtq_Normals_Latency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadSqrtOverSqrtq_WholeDomain_Throughput)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadSqrtOverSqrtq_WholeDomain_Latency)->Iterations(1)->Unit(benchmark::kMillisecond);

// Where the time of the integer path goes: each kind of operation in a
// dependent chain on the operands it meets in the sequence (taken from the
// sequence on the positive normal inputs above), one operation an iteration.
struct Operands {
  UnpackedQuad a, b;
};

enum class Step { kProductHxY0, kDifference, kSumRQ, kQuotientXS1 };

std::vector<Operands> operands_of(Step step) {
  std::vector<Operands> v;
  for (const QuadValue x : kNormals) {
    const QuadBits b = std::bit_cast<QuadBits>(x);
    QuadSqrtSteps s;
    if (!run_quad_sqrt_sequence(b, s)) continue;
    switch (step) {
      case Step::kProductHxY0:
        v.push_back({s.hx, s.y0});
        break;
      case Step::kDifference:
        v.push_back({kUnpackedThreeHalves, s.p});
        break;
      case Step::kSumRQ:
        v.push_back({s.r, s.q});
        break;
      case Step::kQuotientXS1:
        v.push_back({unpack_quad(b), s.s1});
        break;
    }
  }
  return v;
}

template <UnpackedQuad (*Operation)(UnpackedQuad, UnpackedQuad)>
void run_chain(benchmark::State& state, Step step) {
  const std::vector<Operands> operands = operands_of(step);
  const u64 zero = g_zero;
  u64 dependency = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    UnpackedQuad a = operands[i].a;
    a.significand ^= dependency;
    dependency = static_cast<u64>(Operation(a, operands[i].b).significand) & zero;
    i = i + 1 == operands.size() ? 0 : i + 1;
  }
  benchmark::DoNotOptimize(dependency);
}

UnpackedQuad multiply(UnpackedQuad a, UnpackedQuad b) { return multiply_unpacked(a, b); }
UnpackedQuad subtract(UnpackedQuad a, UnpackedQuad b) { return subtract_unpacked(a, b); }
UnpackedQuad add(UnpackedQuad a, UnpackedQuad b) { return add_unpacked(a, b); }
UnpackedQuad divide(UnpackedQuad a, UnpackedQuad b) { return divide_unpacked(a, b); }
UnpackedQuad first(UnpackedQuad a, UnpackedQuad) { return a; }

void BM_UnpackedChain_Multiply(benchmark::State& s) { run_chain<multiply>(s, Step::kProductHxY0); }
void BM_UnpackedChain_Subtract(benchmark::State& s) { run_chain<subtract>(s, Step::kDifference); }
void BM_UnpackedChain_Add(benchmark::State& s) { run_chain<add>(s, Step::kSumRQ); }
void BM_UnpackedChain_Divide(benchmark::State& s) { run_chain<divide>(s, Step::kQuotientXS1); }
void BM_UnpackedChain_Nothing(benchmark::State& s) { run_chain<first>(s, Step::kQuotientXS1); }
BENCHMARK(BM_UnpackedChain_Multiply);
BENCHMARK(BM_UnpackedChain_Subtract);
BENCHMARK(BM_UnpackedChain_Add);
BENCHMARK(BM_UnpackedChain_Divide);
BENCHMARK(BM_UnpackedChain_Nothing);

}  // namespace

BENCHMARK_MAIN();
