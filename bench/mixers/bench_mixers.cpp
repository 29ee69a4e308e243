// How long the mixers take: one pass and the full run of the ratio mixer,
// the ratio term alone, and on the operands of a real block its passes and
// products beside the plain pass and the plain recursion; for the root
// mixer one search attempt, the window computation and a call whose searches
// hit at once (what remains of a call besides its searches), each beside the
// search as first written (kept here), and the attempt beside its four
// random() draws alone and in one run with them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "literal_mix_by_roots.h"
#include "mixers/mixers.h"
#include "mixers/mixers_internal.h"
#include "numeric/numeric.h"
#include "plain_complement_product.h"
#include "plain_ratio_pass.h"
#include "support/interleaved_ratio.h"

using namespace quillobrantix;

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

// The targets of the five turns of a call.
constexpr long kTargets[] = {57086, 57999, 30501, 36809, 7762};

// What an attempt costs at least: its four draws from random().
void BM_RootSearchFourDraws(benchmark::State& state) {
  long sum = 0;
  for (auto _ : state) {
    sum += random();
    sum += random();
    sum += random();
    sum += random();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RootSearchFourDraws);

// Attempts as the mixer makes them: a call on random() bounded to 2^20
// attempts, all of them in the first turn's search (a hit has a chance near
// 2^-47), reported per attempt. Each draws four numbers from random(), forms
// the search number and compares it with the window's ends; the seeding and
// the window add about 10 us to the call, 0.01 ns an attempt.
constexpr std::uint64_t kBoundedAttempts = std::uint64_t{1} << 20;

benchmark::Counter seconds_per_attempt() {
  return benchmark::Counter(
      static_cast<double>(kBoundedAttempts),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <bool (*Mix)(WordBlock&, DrawSource, std::uint64_t)>
void run_bounded_call(benchmark::State& state) {
  for (auto _ : state) {
    WordBlock b{{0, 0, 0, 0}};
    benchmark::DoNotOptimize(Mix(b, kRandomDraws, kBoundedAttempts));
    benchmark::DoNotOptimize(b);
  }
  state.counters["s_per_attempt"] = seconds_per_attempt();
}

void BM_RootSearchAttempt(benchmark::State& s) { run_bounded_call<mix_by_roots_bounded>(s); }
BENCHMARK(BM_RootSearchAttempt)->Unit(benchmark::kMillisecond);

// An attempt against its four random() draws in one run: a bounded call of
// kInterleavedAttempts attempts and as many times four random() calls, timed
// in turn, in a random order in each of kRounds rounds, so that a machine
// that speeds up or slows down moves both alike. Reports the median ratio
// of their times with its 10th and 90th percentiles, and the median times
// per attempt. The call's seeding and window (about 10 us) are in its time:
// 0.04 ns an attempt.
constexpr std::uint64_t kInterleavedAttempts = std::uint64_t{1} << 18;
constexpr int kRounds = 101;

double attempts_ns() {
  WordBlock b{{0, 0, 0, 0}};
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(mix_by_roots_bounded(b, kRandomDraws, kInterleavedAttempts));
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(b);
  return std::chrono::duration<double, std::nano>(end - start).count();
}

double four_draws_ns() {
  long sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < kInterleavedAttempts; ++i) {
    sum += random();
    sum += random();
    sum += random();
    sum += random();
  }
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double, std::nano>(end - start).count();
}

void BM_RootSearchAttemptOverFourDraws(benchmark::State& state) {
  interleaved_ratio(state, attempts_ns, four_draws_ns, "attempt_ns", "four_draws_ns",
                    static_cast<double>(kInterleavedAttempts), kRounds, 0xBE7C0005);
}
BENCHMARK(BM_RootSearchAttemptOverFourDraws)->Iterations(1)->Unit(benchmark::kMillisecond);

// The ratio mixer on the operands it really passes: the first
// kRecordedPasses passes from the block of the full-run test, whose operand
// pairs (recorded through the pass's own operand computation) are the
// complement product's inputs below. Their products make 217 calls of the
// recursion and 72 general levels on average, against 193 and 64 on the
// synthetic operands of bench_numeric.
constexpr std::uint64_t kRecordedPasses = 100000;
constexpr WordBlock kPassStart{{1, 2, kOnes, kOnes}};
constexpr int kPassRounds = 31;

struct RecordedPasses {
  std::vector<RatioPassOperands> operands;
  bool plain_agrees;  // the plain pass left the same block after every pass
  double calls;       // calls of the plain recursion per product, itself included
  double general;     // general levels per product
};

const RecordedPasses& recorded_passes() {
  static const RecordedPasses r = [] {
    RecordedPasses rec{{}, true, 0, 0};
    rec.operands.reserve(kRecordedPasses);
    WordBlock b = kPassStart;
    WordBlock plain = kPassStart;
    for (std::uint64_t i = 0; i < kRecordedPasses; ++i) {
      rec.operands.push_back(ratio_pass_operands(b));
      mix_by_ratio_pass(b, i);
      PlainCounts counts;
      plain_mix_by_ratio_pass(plain, i, counts);
      rec.calls += static_cast<double>(counts.calls);
      rec.general += counts.general;
      for (int k = 0; k < 4; ++k) rec.plain_agrees = rec.plain_agrees && b.w[k] == plain.w[k];
    }
    rec.calls /= static_cast<double>(kRecordedPasses);
    rec.general /= static_cast<double>(kRecordedPasses);
    return rec;
  }();
  return r;
}

PlainCallCount plain_calls;
std::uint64_t plain_recursion(std::uint64_t a, std::uint64_t b) {
  return plain_complement_product(a, b, plain_calls);
}

template <std::uint64_t (*Product)(std::uint64_t, std::uint64_t)>
double recorded_products_ns() {
  const std::vector<RatioPassOperands>& ops = recorded_passes().operands;
  std::uint64_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const RatioPassOperands& o : ops) sum += Product(o.t, o.u);
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double, std::nano>(end - start).count();
}

// The passes depend on one another (each reads the words the last wrote), as
// in mix_by_ratio; so do the plain ones.
double passes_ns() {
  WordBlock b = kPassStart;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < kRecordedPasses; ++i) mix_by_ratio_pass(b, i);
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(b);
  return std::chrono::duration<double, std::nano>(end - start).count();
}

double plain_passes_ns() {
  WordBlock b = kPassStart;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < kRecordedPasses; ++i) plain_mix_by_ratio_pass(b, i, plain_calls);
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(b);
  return std::chrono::duration<double, std::nano>(end - start).count();
}

bool check_recorded(benchmark::State& state) {
  const RecordedPasses& r = recorded_passes();
  if (!r.plain_agrees) {
    state.SkipWithError("the plain pass and mix_by_ratio_pass left different blocks");
    return false;
  }
  state.counters["calls"] = r.calls;
  state.counters["general_levels"] = r.general;
  return true;
}

void BM_ComplementProductOverPlain_RecordedOperands(benchmark::State& state) {
  if (!check_recorded(state)) return;
  interleaved_ratio(state, recorded_products_ns<complement_product>,
                    recorded_products_ns<plain_recursion>, "routine_ns", "plain_ns",
                    static_cast<double>(kRecordedPasses), kPassRounds, 0xBE7C0005);
}
BENCHMARK(BM_ComplementProductOverPlain_RecordedOperands)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_MixByRatioPassOverPlainPass(benchmark::State& state) {
  if (!check_recorded(state)) return;
  interleaved_ratio(state, passes_ns, plain_passes_ns, "pass_ns", "plain_pass_ns",
                    static_cast<double>(kRecordedPasses), kPassRounds, 0xBE7C0005);
}
BENCHMARK(BM_MixByRatioPassOverPlainPass)->Iterations(1)->Unit(benchmark::kMillisecond);

// How predictable the recursion's branches are on these operands, counted
// rather than timed. A branch site is a level with the roles (high, sum or
// low part) of the node and of its parent, the one the node decides whether
// it is a small case or a general level. A predictor that knew each site's
// frequencies and always guessed its likelier outcome would still miss the
// rarer one every time it comes: majority_misses a product, by level below.
// site_entropy_bits is the information those outcomes carry a product. The
// routine's structure can give each site branches of its own, but no
// branch-taking form can do better than the sites' own statistics allow
// unless outcomes at different sites foretell one another.
struct SiteCount {
  double nodes = 0;
  double general = 0;
};
constexpr int kSiteLevels = 10;  // complement_product nests at most 8 general levels

// The recursion's shape, as complement_product's rules give it: a pair is a
// small case unless both operands are 3 or more; a general pair splits at
// half the longer operand's bit length into high, sum and low parts.
void count_sites(std::uint64_t a, std::uint64_t b, int level, int role, int parent,
                 SiteCount (&sites)[kSiteLevels][4][4]) {
  SiteCount& site = sites[level][role][parent];
  site.nodes += 1;
  if (a <= 2 || b <= 2) return;
  site.general += 1;
  const auto s = static_cast<unsigned>(64 - std::countl_zero(a | b)) / 2;
  const std::uint64_t a1 = a >> s;
  const std::uint64_t a0 = a ^ (a1 << s);
  const std::uint64_t b1 = b >> s;
  const std::uint64_t b0 = b ^ (b1 << s);
  count_sites(a1, b1, level + 1, 1, role, sites);
  count_sites(a1 + a0, b1 + b0, level + 1, 2, role, sites);
  count_sites(a0, b0, level + 1, 3, role, sites);
}

void BM_BranchSitesOfTheRecordedProducts(benchmark::State& state) {
  const std::vector<RatioPassOperands>& ops = recorded_passes().operands;
  static SiteCount sites[kSiteLevels][4][4];
  for (auto _ : state) {
    for (auto& by_role : sites)
      for (auto& by_parent : by_role)
        for (SiteCount& site : by_parent) site = SiteCount{};
    for (const RatioPassOperands& o : ops) count_sites(o.t, o.u, 1, 0, 0, sites);
  }
  const auto products = static_cast<double>(ops.size());
  double nodes = 0;
  double bits = 0;
  double misses = 0;
  double misses_at[kSiteLevels] = {};
  for (int level = 0; level < kSiteLevels; ++level) {
    for (const auto& by_parent : sites[level]) {
      for (const SiteCount& site : by_parent) {
        if (site.nodes == 0) continue;
        const double p = site.general / site.nodes;
        nodes += site.nodes;
        if (p > 0 && p < 1) bits -= site.nodes * (p * std::log2(p) + (1 - p) * std::log2(1 - p));
        misses_at[level] += site.nodes * std::min(p, 1 - p);
      }
    }
    misses += misses_at[level];
  }
  state.counters["nodes"] = nodes / products;
  state.counters["site_entropy_bits"] = bits / products;
  state.counters["majority_misses"] = misses / products;
  for (int level = 1; level < kSiteLevels; ++level) {
    if (misses_at[level] / products >= 0.05) {
      state.counters["misses_at_level_" + std::to_string(level)] = misses_at[level] / products;
    }
  }
}
BENCHMARK(BM_BranchSitesOfTheRecordedProducts)->Iterations(1)->Unit(benchmark::kMillisecond);

// What one mispredicted branch costs here: the same loop over bits that
// alternate, which the predictor learns, and over random bits, half of
// which it misses. miss_ns is the difference per missed branch.
std::uint64_t follow_bits(const std::vector<std::uint8_t>& bits) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] != 0) {
      x = x * 3 + i;
      benchmark::DoNotOptimize(x);  // keeps the two sides apart, so a branch
    } else {
      y = y * 5 + i;
      benchmark::DoNotOptimize(y);
    }
  }
  return x + y;
}

void BM_BranchMissCost(benchmark::State& state) {
  constexpr std::size_t kBits = std::size_t{1} << 22;
  std::vector<std::uint8_t> alternating(kBits);
  std::vector<std::uint8_t> random(kBits);
  std::mt19937_64 rng(0xB1A5);
  for (std::size_t i = 0; i < kBits; ++i) {
    alternating[i] = static_cast<std::uint8_t>(i & 1);
    random[i] = static_cast<std::uint8_t>(rng() & 1);
  }
  const auto ns = [](const std::vector<std::uint8_t>& bits) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(follow_bits(bits));
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
  };
  std::vector<double> misses;
  for (auto _ : state) {
    for (int round = 0; round < 9; ++round) {
      const double predicted = ns(alternating);
      const double missed = ns(random);
      misses.push_back((missed - predicted) / (static_cast<double>(kBits) / 2));
    }
  }
  state.counters["miss_ns"] = percentile(misses, 0.5);
}
BENCHMARK(BM_BranchMissCost)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same calls with the search as first written, each attempt rounding a
// root.
void BM_RootSearchAttemptLiteral(benchmark::State& s) {
  run_bounded_call<literal_mix_by_roots_bounded>(s);
}
BENCHMARK(BM_RootSearchAttemptLiteral)->Unit(benchmark::kMillisecond);

// The window of each turn's target in turn: what a turn now spends instead of
// stepping upwards.
void BM_RootWindow(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_root_window(kTargets[i]));
    i = (i + 1) % 5;
  }
}
BENCHMARK(BM_RootWindow)->Unit(benchmark::kMicrosecond);

// The literal step upwards of each turn in turn, from a hit at the target's
// square (the middle of its window) to the first number past the window.
void BM_RootStepUpwardsLiteral(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const long t = kTargets[i];
    auto n = static_cast<std::uint64_t>(t * t);
    do {
      ++n;
    } while (round_root(n) == t);
    benchmark::DoNotOptimize(n);
    i = (i + 1) % 5;
  }
}
BENCHMARK(BM_RootStepUpwardsLiteral)->Unit(benchmark::kMicrosecond);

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

HitDraws immediate_hits() {
  HitDraws h{{}, 0};
  for (int t = 0; t < 5; ++t) {
    const auto n = static_cast<std::uint64_t>(kTargets[t] * kTargets[t]);
    h.draws[4 * t] = static_cast<long>(n & 0xFFFF);
    h.draws[4 * t + 1] = static_cast<long>(n >> 16);
    h.draws[4 * t + 2] = n >= (std::uint64_t{1} << 31) ? 1 : 0;
    h.draws[4 * t + 3] = 0;
  }
  return h;
}

template <bool (*Mix)(WordBlock&, DrawSource, std::uint64_t)>
void run_call_with_immediate_hits(benchmark::State& state) {
  HitDraws h = immediate_hits();
  for (auto _ : state) {
    h.used = 0;
    WordBlock b{{0, 0, 0, 0x0123456789ABCDEF}};
    benchmark::DoNotOptimize(Mix(b, DrawSource{&next_hit, &h}, 5));
    benchmark::DoNotOptimize(b);
  }
}

void BM_MixByRootsCallWithImmediateHits(benchmark::State& s) {
  run_call_with_immediate_hits<mix_by_roots_bounded>(s);
}
void BM_MixByRootsCallWithImmediateHitsLiteral(benchmark::State& s) {
  run_call_with_immediate_hits<literal_mix_by_roots_bounded>(s);
}
BENCHMARK(BM_MixByRootsCallWithImmediateHits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixByRootsCallWithImmediateHitsLiteral)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
