// The root-search mixer: seeding, the search number, the rounded root, the
// search window, and whole calls driven by scripted draws and by random(),
// the latter against the search as first written.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "literal_mix_by_roots.h"
#include "mixers/mixers.h"
#include "mixers/mixers_internal.h"
#include "numeric/numeric.h"

using namespace quillobrantix;

namespace {

// Draws replayed from a list. A call that asks for more than the list holds
// has gone wrong, and no further draw is sure to end its search (a search
// without a bound, or one whose window moved, could run for ever): the test
// fails there and then, and the test program ends with it.
struct ScriptedDraws {
  std::vector<long> draws;
  std::size_t used = 0;
};

long next_scripted(void* context) {
  auto* s = static_cast<ScriptedDraws*>(context);
  if (s->used == s->draws.size()) {
    ADD_FAILURE() << "the search asked for more than the " << s->used << " scripted draws";
    std::fflush(stdout);
    std::_Exit(1);
  }
  return s->draws[s->used++];
}

DrawSource source_of(ScriptedDraws& s) { return DrawSource{&next_scripted, &s}; }

// The four draws whose search number is n, for n < 2^32: r1 and r2 give the
// low 32 bits, and for n >= 2^31 r3 = 1 cancels their sign extension.
void add_attempt(ScriptedDraws& s, std::uint64_t n) {
  s.draws.push_back(static_cast<long>(n & 0xFFFF));
  s.draws.push_back(static_cast<long>(n >> 16));
  s.draws.push_back(n >= (std::uint64_t{1} << 31) ? 1 : 0);
  s.draws.push_back(0);
}

// The top 16 bits of w2 in the five turns of a call, and for each the
// smallest n whose root rounds one higher: the n stepping stops at. Each n is
// the least integer n with sqrt(n) >= k + 0.5 - (half a float ulp at
// k + 0.5), found with exact rational arithmetic. The first target is the
// top of the seeded w2 (0xDEFE = 57086); each later one is the top 16 bits
// of the w2 before it times that turn's n, mod 2^64, and the product of the
// seeded w2 and all five n is the final w2 the whole-call tests expect
// (0x07D75EF183400448): a chain a reader can redo with integers alone.
struct Turn {
  std::uint64_t target, multiplier;
};
constexpr Turn kTurns[] = {
    {57086, 3258868260}, {57999, 3363941774}, {30501, 930341443},
    {36809, 1354939147}, {7762, 60256403},
};

constexpr std::uint64_t kOnes = ~std::uint64_t{0};
constexpr std::uint64_t kSeededW2 = 0xDEFE2AFA7BA57A2D;

TEST(SeedRootBlock, SeedsFromBytes12To15AndLeavesW3) {
  struct Case {
    std::uint64_t w1_on_entry, w0, w1;
  };
  // w0 = 0xDEFEA7EDCA7FACE5 + u and w1 = (w0 >> 32) + 0xDEFECA7EFA57F00D,
  // added by hand. With u all ones w0 carries into its high half, so w1 is
  // one larger. The low half of w1 plays no part.
  const Case cases[] = {
      {0x0000000000000000, 0xDEFEA7EDCA7FACE5, 0xDEFEA7ED + 0xDEFECA7EFA57F00D},
      {0x00000000FFFFFFFF, 0xDEFEA7EDCA7FACE5, 0xDEFEA7ED + 0xDEFECA7EFA57F00D},
      {0xFFFFFFFF00000000, 0xDEFEA7EECA7FACE4, 0xDEFEA7EE + 0xDEFECA7EFA57F00D},
      {0x0000000100000000, 0xDEFEA7EDCA7FACE6, 0xDEFEA7ED + 0xDEFECA7EFA57F00D},
  };
  for (const Case& c : cases) {
    WordBlock b{{0x1111, c.w1_on_entry, 0x2222, 0x0123456789ABCDEF}};
    seed_root_block(b);
    EXPECT_EQ(b.w[0], c.w0) << std::hex << c.w1_on_entry;
    EXPECT_EQ(b.w[1], c.w1) << std::hex << c.w1_on_entry;
    EXPECT_EQ(b.w[2], kSeededW2);
    EXPECT_EQ(b.w[3], 0x0123456789ABCDEFu);
  }
}

TEST(DrawSearchNumber, SignExtendsThe32BitLowPartAndWrapsTheHighDraws) {
  struct Case {
    std::array<long, 4> r;
    std::uint64_t n;
  };
  // Worked out by hand from (sext32((r2 << 16) + r1)) + (r3 << 32) + (r4 << 48).
  const Case cases[] = {
      {{0, 0, 0, 0}, 0},
      {{0x1234, 0x5678, 0, 0}, 0x56781234},
      {{0x7FFFFFFF, 0, 0, 0}, 0x7FFFFFFF},                   // r1 alone below 2^31: positive
      {{0, 0x8000, 0, 0}, 0xFFFFFFFF80000000},               // bit 31 set: sign-extended
      {{0, 0x8000, 1, 0}, 0x0000000080000000},               // r3 = 1 cancels the extension
      {{0, 0x7FFFFFFF, 0, 0}, 0xFFFFFFFFFFFF0000},           // r2 << 16 wraps in 32 bits
      {{0xFFFF, 0xFFFF, 0, 0}, kOnes},                       // low part -1
      {{5, 0, 0x7FFFFFFF, 0x7FFFFFFF}, 0x7FFEFFFF00000005},  // high draws wrap
      {{0, 0, 0, 0x8000}, 0x8000000000000000},               // r4 alone can make n negative
  };
  for (const Case& c : cases) {
    ScriptedDraws s{{c.r.begin(), c.r.end()}};
    EXPECT_EQ(draw_search_number(source_of(s)), c.n) << std::hex << c.n;
    EXPECT_EQ(s.used, 4u);
  }
}

TEST(RoundRoot, RoundsTheRootOfTheSignedNumber) {
  struct Case {
    std::uint64_t n;
    long k;
  };
  // Squares round to their root; a square root of exactly k + 0.5 is never
  // reached, and the table's boundaries come from kTurns.
  std::vector<Case> cases = {
      {0, 0},  // the root of 0 is a tiny positive value
      {1, 1},
      {57086 * std::uint64_t{57086}, 57086},
      {7762 * std::uint64_t{7762}, 7762},
      // sqrt(2^63 - 1) = 3037000499.98; a float keeps 24 bits: 11863283 * 256
      {kOnes >> 1, 3037000448},
  };
  for (const Turn& t : kTurns) {
    cases.push_back({t.multiplier - 1, static_cast<long>(t.target)});
    cases.push_back({t.multiplier, static_cast<long>(t.target + 1)});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(round_root(c.n), c.k) << "n = " << c.n;
  }
}

TEST(RoundRoot, NegativeNumbersMatchNo16BitTarget) {
  // The root of a negative number is -infinity. The callers rely only on its
  // mismatch with every target; the value itself, lroundf of -infinity, also
  // tells the signed reading from an unsigned one, whose roots (3.04e9 to
  // 4.29e9) would match no target either. Volatile, so that the compiler
  // does not fold the call with a value of its own.
  volatile float minus_infinity = -INFINITY;
  const long rounded_minus_infinity = lroundf(minus_infinity);
  for (const std::uint64_t n : {kOnes, 0xFFFFFFFF80000000, std::uint64_t{1} << 63,
                                0x8000000000000001, 0xDEFE2AFA7BA57A2D}) {
    const long k = round_root(n);
    EXPECT_TRUE(k < 0 || k > 0xFFFF) << std::hex << "n = " << n << ", k = " << k;
    EXPECT_EQ(k, rounded_minus_infinity) << std::hex << "n = " << n;
  }
}

// Every turn's search hits at its first attempt, with n = target^2.
ScriptedDraws hits_at_once() {
  ScriptedDraws s;
  for (const Turn& t : kTurns) add_attempt(s, t.target * t.target);
  return s;
}

// Every turn's search misses first, in a different way each turn, then hits
// at a number other than the square.
ScriptedDraws misses_first() {
  ScriptedDraws s;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::uint64_t k = kTurns[i].target;
    switch (i) {
      case 0:
        add_attempt(s, 0);  // the root of 0 rounds to 0
        break;
      case 1:  // bit 31 set and no cancelling r3: n = -2^31
        s.draws.insert(s.draws.end(), {0, 0x8000, 0, 0});
        break;
      case 2:
        add_attempt(s, (k - 1) * (k - 1));  // rounds to the target minus one
        break;
      case 3:
        add_attempt(s, (k + 1) * (k + 1));  // rounds to the target plus one
        break;
      default:  // r4 = 0x8000: n = -2^63
        s.draws.insert(s.draws.end(), {0, 0, 0, 0x8000});
        break;
    }
    add_attempt(s, k * k + 1);
  }
  return s;
}

struct FinalW3Case {
  std::uint64_t w3_on_entry, w3;
};
// w3 ^= pattern(double(sqrt(w3))) five times; roots computed to 60 digits in
// decimal arithmetic and rounded to double (Python: float(Decimal(w3).sqrt())
// under getcontext().prec = 60, XORed with struct's '<d' pattern of it).
// 0 stays 0: the root of 0 converts to 0.0.
constexpr FinalW3Case kFinalW3[] = {
    {0, 0},
    {0x0123456789ABCDEF, 0x409062EB50155859},
};

TEST(MixByRootsBounded, ACompletedCallEndsOnTheSameBlockWhateverTheDraws) {
  for (const bool miss_first : {false, true}) {
    for (const std::uint64_t w1_on_entry : {std::uint64_t{0}, kOnes}) {
      for (const FinalW3Case& c : kFinalW3) {
        ScriptedDraws s = miss_first ? misses_first() : hits_at_once();
        const std::uint64_t attempts = s.draws.size() / 4;
        WordBlock b{{0x5555, w1_on_entry, 0x6666, c.w3_on_entry}};
        SCOPED_TRACE(testing::Message() << "miss_first " << miss_first << ", w1 " << std::hex
                                        << w1_on_entry << ", w3 " << c.w3_on_entry);
        // The bound is exactly the scripted attempts, so a call that needs
        // more searches than the five turns, or more attempts, fails.
        EXPECT_TRUE(mix_by_roots_bounded(b, source_of(s), attempts));
        EXPECT_EQ(s.used, s.draws.size());
        EXPECT_EQ(b.w[0], 3u);
        EXPECT_EQ(b.w[1], 0u);
        EXPECT_EQ(b.w[2], 0x07D75EF183400448u);
        EXPECT_EQ(b.w[3], c.w3);
      }
    }
  }
}

TEST(MixByRootsBounded, NoBoundRunsUntilTheLastHit) {
  ScriptedDraws s = hits_at_once();
  WordBlock b{{0, 0, 0, 0}};
  EXPECT_TRUE(mix_by_roots_bounded(b, source_of(s), kNoAttemptBound));
  EXPECT_EQ(s.used, s.draws.size());
  EXPECT_EQ(b.w[0], 3u);
  EXPECT_EQ(b.w[1], 0u);
  EXPECT_EQ(b.w[2], 0x07D75EF183400448u);
}

TEST(MixByRootsBounded, AnExhaustedBoundStopsInTheTurnsSearch) {
  struct Case {
    std::uint64_t bound;
    WordBlock block;
  };
  // With every search hitting at once, bound j stops in turn j + 1 after its
  // steps 5 and 6. w1 and w0: integer square roots (minus one for w1) of the
  // seeded words, repeated; w2: the seed times the multipliers of the turns
  // done, modulo 2^64; w3 from 0x0123456789ABCDEF as in kFinalW3.
  const Case cases[] = {
      {0, {{4008549009, 4008553749, kSeededW2, 0x0123456789ABCDEF}}},
      // w2 = 3258868260 * kSeededW2
      {1, {{63313, 63312, 0xE28F47386CF06854, 0x4092547698BADCFE}}},
      {4, {{3, 2, 0x1E52A5DFA27B3F98, 0x0121603F21CAE141}}},
  };
  for (const Case& c : cases) {
    ScriptedDraws s = hits_at_once();
    WordBlock b{{0, 0, 0, 0x0123456789ABCDEF}};
    EXPECT_FALSE(mix_by_roots_bounded(b, source_of(s), c.bound)) << "bound " << c.bound;
    EXPECT_EQ(s.used, 4 * c.bound);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(b.w[k], c.block.w[k]) << "bound " << c.bound << ", word " << k;
    }
  }
}

TEST(MixByRootsBounded, TheBoundCountsMissesToo) {
  // One attempt short of the ten scripted: the last turn's miss uses it up.
  ScriptedDraws s = misses_first();
  WordBlock b{{0, 0, 0, 0x0123456789ABCDEF}};
  EXPECT_FALSE(mix_by_roots_bounded(b, source_of(s), 9));
  EXPECT_EQ(b.w[0], 3u);
  EXPECT_EQ(b.w[1], 2u);
  EXPECT_EQ(b.w[2], 0x1E52A5DFA27B3F98u);
  EXPECT_EQ(b.w[3], 0x0121603F21CAE141u);
}

// The four draws, each below 2^16, whose search number is the 64-bit pattern n:
// the sign extension of the low part is taken back out of the high draws.
void add_number(ScriptedDraws& s, std::uint64_t n) {
  const std::uint64_t low32 = n & 0xFFFFFFFF;
  const std::uint64_t lowpart = low32 >= (std::uint64_t{1} << 31) ? low32 | (kOnes << 32) : low32;
  const std::uint64_t high = n - lowpart;  // its low 32 bits are zero
  s.draws.insert(s.draws.end(),
                 {static_cast<long>(n & 0xFFFF), static_cast<long>(low32 >> 16),
                  static_cast<long>((high >> 32) & 0xFFFF), static_cast<long>(high >> 48)});
}

// The turns' targets and the ends of the 16-bit range.
constexpr long kWindowTargets[] = {57086, 57999, 30501, 36809, 7762, 0, 1, 2, 65534, 65535};

bool in_window(const RootWindow& w, std::uint64_t n) {
  const auto sn = static_cast<std::int64_t>(n);
  return sn >= w.lo && sn <= w.hi;
}

TEST(FindRootWindow, HoldsExactlyTheNumbersRoundingToTheTarget) {
  // Linear stepping 3000 numbers either side of each end, then numbers drawn
  // near the window and anywhere at all.
  std::mt19937_64 rng(0x5EED0101);
  for (const long t : kWindowTargets) {
    const RootWindow w = find_root_window(t);
    SCOPED_TRACE(testing::Message() << "target " << t << ", window " << w.lo << " to " << w.hi);
    ASSERT_GE(w.lo, 0);
    ASSERT_LE(w.lo, w.hi);
    for (const std::int64_t end : {w.lo, w.hi}) {
      for (std::int64_t n = std::max<std::int64_t>(end - 3000, 0); n <= end + 3000; ++n) {
        const auto un = static_cast<std::uint64_t>(n);
        ASSERT_EQ(round_root(un) == t, in_window(w, un)) << "n = " << n;
      }
    }
    // Near: within 100000 of the window.
    const auto near_start = static_cast<std::uint64_t>(std::max<std::int64_t>(w.lo - 100000, 0));
    const auto near_span = static_cast<std::uint64_t>(w.hi + 100001) - near_start;
    for (int i = 0; i < 2000; ++i) {
      const std::uint64_t n = i % 2 == 0 ? near_start + rng() % near_span : rng() >> (i % 64);
      ASSERT_EQ(round_root(n) == t, in_window(w, n)) << "n = " << n;
    }
  }
  // Small windows in closed form: round(sqrt(n)) = k for k^2 - k < n <= k^2 + k.
  for (const long k : {1L, 2L, 3L}) {
    const RootWindow w = find_root_window(k);
    EXPECT_EQ(w.lo, k * k - k + 1);
    EXPECT_EQ(w.hi, k * k + k);
  }
  EXPECT_EQ(find_root_window(0).lo, 0);
  EXPECT_EQ(find_root_window(0).hi, 0);
  // One past each turn's window is the multiplier the stepping stops at.
  for (const Turn& t : kTurns) {
    EXPECT_EQ(find_root_window(static_cast<long>(t.target)).hi + 1,
              static_cast<std::int64_t>(t.multiplier))
        << "target " << t.target;
  }
}

std::uint64_t window_lo(const RootWindow& w) { return static_cast<std::uint64_t>(w.lo); }
std::uint64_t window_hi(const RootWindow& w) { return static_cast<std::uint64_t>(w.hi); }
std::uint64_t window_middle(const RootWindow& w) {
  return static_cast<std::uint64_t>(w.lo + (w.hi - w.lo) / 2);
}

TEST(MixByRootsBounded, SameAsTheLiteralSearchForHitsAtAndAroundTheWindowEnds) {
  // Each turn's script is one probe of the target's window followed by the
  // target's square, which always hits. A probe that hits leaves the square to
  // the next turn, where it misses; so the same script completes either way,
  // with a different number of draws.
  const struct {
    const char* what;
    std::uint64_t (*probe)(const RootWindow&);
  } probes[] = {
      {"lo - 1", [](const RootWindow& w) { return window_lo(w) - 1; }},
      {"lo", window_lo},
      {"hi", window_hi},
      {"hi + 1", [](const RootWindow& w) { return window_hi(w) + 1; }},
      {"middle", window_middle},
      {"middle with the sign bit",
       [](const RootWindow& w) { return window_middle(w) | (std::uint64_t{1} << 63); }},
      {"middle - 2^32, negative",
       [](const RootWindow& w) { return window_middle(w) - (std::uint64_t{1} << 32); }},
      {"middle + 2^32",
       [](const RootWindow& w) { return window_middle(w) + (std::uint64_t{1} << 32); }},
  };
  struct Entry {
    std::uint64_t w1, w3;
  };
  const Entry entries[] = {{0, 0}, {kOnes, 0x0123456789ABCDEF}, {0x0000000100000000, kOnes}};
  // A script takes 9 attempts when its probes hit and 10 when they miss, so
  // bound 9 completes the one and stops the other in its last search, and
  // bounds 0, 1 and 4 stop both in earlier turns; 100 completes every script.
  const std::uint64_t bounds[] = {0, 1, 4, 9, 100};

  std::size_t case_index = 0;
  for (const auto& p : probes) {
    ScriptedDraws script;
    for (const Turn& t : kTurns) {
      add_number(script, p.probe(find_root_window(static_cast<long>(t.target))));
      add_number(script, t.target * t.target);
    }
    for (const std::uint64_t bound : bounds) {
      const Entry& e = entries[case_index++ % std::size(entries)];
      SCOPED_TRACE(testing::Message() << "probe " << p.what << ", bound " << bound << std::hex
                                      << ", w1 " << e.w1 << ", w3 " << e.w3);
      ScriptedDraws want_draws = script;
      WordBlock want{{0x5555, e.w1, 0x6666, e.w3}};
      const bool want_done = literal_mix_by_roots_bounded(want, source_of(want_draws), bound);
      ScriptedDraws got_draws = script;
      WordBlock got{{0x5555, e.w1, 0x6666, e.w3}};
      EXPECT_EQ(mix_by_roots_bounded(got, source_of(got_draws), bound), want_done);
      EXPECT_EQ(got_draws.used, want_draws.used);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(got.w[k], want.w[k]) << "word " << k;
    }
  }
}

// A caller's sources that keep their state elsewhere and so have a null
// context: only the function tells such a source from the default one.
ScriptedDraws global_script;
long next_global_scripted(void*) { return next_scripted(&global_script); }
std::uint64_t counted_draws = 0;
long count_a_draw(void*) {
  ++counted_draws;
  return 0;  // search number 0: below every window, never a hit
}

TEST(MixByRootsBounded, CallsACallersSourceWithANullContext) {
  // Counting: each attempt takes four draws (the search number's r1 to r4),
  // and a source that never hits runs out the bound in the first turn. The
  // default source would leave the count at 0 and draw random() instead.
  for (const std::uint64_t bound : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}}) {
    counted_draws = 0;
    WordBlock b{{0, 0x1234567800000000, 0, 0x0123456789ABCDEF}};
    EXPECT_FALSE(mix_by_roots_bounded(b, DrawSource{&count_a_draw, nullptr}, bound));
    EXPECT_EQ(counted_draws, 4 * bound) << "bound " << bound;
  }
  // Scripted: every turn hits at its first attempt (its target's square), so
  // the call completes in five attempts, twenty draws, with the block the
  // literal search makes of the same draws through a context. random()'s
  // draws could not complete it within the bound.
  ScriptedDraws script;
  for (const Turn& t : kTurns) add_number(script, t.target * t.target);
  ScriptedDraws want_draws = script;
  WordBlock want{{0x5555, 0, 0x6666, 0}};
  ASSERT_TRUE(literal_mix_by_roots_bounded(want, source_of(want_draws), 5));
  global_script = script;
  WordBlock got{{0x5555, 0, 0x6666, 0}};
  EXPECT_TRUE(mix_by_roots_bounded(got, DrawSource{&next_global_scripted, nullptr}, 5));
  EXPECT_EQ(global_script.used, want_draws.used);
  EXPECT_EQ(global_script.used, 20u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(got.w[k], want.w[k]) << "word " << k;
}

TEST(MixByRootsBounded, SameAsTheLiteralSearchOnRandom) {
  // srandom(1) restarts random()'s default sequence. With its draws a hit is
  // practically impossible, so each call runs out its bound in the first turn
  // and leaves random() where the literal search leaves it.
  for (const unsigned seed : {1u, 0x5EEDu}) {
    for (const std::uint64_t bound :
         {std::uint64_t{1}, std::uint64_t{1000}, std::uint64_t{100000}}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", bound " << bound);
      srandom(seed);
      WordBlock want{{0, 0x1234567800000000, 0, 0x0123456789ABCDEF}};
      const bool want_done = literal_mix_by_roots_bounded(want, kRandomDraws, bound);
      const long want_next = random();
      srandom(seed);
      WordBlock got{{0, 0x1234567800000000, 0, 0x0123456789ABCDEF}};
      EXPECT_EQ(mix_by_roots_bounded(got, kRandomDraws, bound), want_done);
      EXPECT_EQ(random(), want_next);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(got.w[k], want.w[k]) << "word " << k;
    }
  }
  srandom(1);
}

}  // namespace
