// mix_by_roots and its default draws, with random() defined by this test
// program: each call forwards to the C library's own random(), except where a
// script puts a hit, so the mixer's misses are the C library's sequence and
// its searches end where the script says.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "literal_mix_by_roots.h"
#include "mixers/mixers.h"
#include "mixers/mixers_internal.h"

using namespace quillobrantix;

namespace {

// glibc's random() in a process that never seeded it begins with these (the
// C library's own values).
constexpr long kUnseededDraws[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};

// The first search number from them, by hand: (r2 << 16) + r1 in 32 bits is
// 0x23C60000 + 0x6B8B4567 = 0x8F514567, sign-extended 0xFFFFFFFF8F514567;
// r3 << 32 = 0x643C986900000000; r4 << 48 keeps r4's low 16 bits, 0x4873.
constexpr std::uint64_t kFirstSearchNumber =
    0xFFFFFFFF8F514567 + 0x643C986900000000 + 0x4873000000000000;

long c_library_random() {
  using Random = long (*)();
  static const auto real = reinterpret_cast<Random>(dlsym(RTLD_NEXT, "random"));
  return real();
}

// While on, each turn of a call is given `misses` attempts of the C library's
// draws and then the four draws of the turn's target squared, which hits.
// The targets are those of the five turns (as in test_mix_by_roots.cpp); a
// draw beyond the script ends the test, as the search went wrong.
constexpr std::uint64_t kTargets[] = {57086, 57999, 30501, 36809, 7762};
constexpr std::size_t kMisses = 1000000;

struct RandomScript {
  bool on = false;
  std::size_t misses = kMisses;  // attempts of the C library's draws per turn
  std::size_t served = 0;        // draws handed out while on
  std::size_t forwarded = 0;     // calls of the C library's random(), on or off
  std::vector<long> first;       // the first draws handed out while on
};
RandomScript script;

long forward() {
  ++script.forwarded;
  return c_library_random();
}

std::size_t draws_per_turn() { return 4 * script.misses + 4; }

long scripted_draw() {
  const std::size_t turn = script.served / draws_per_turn();
  const std::size_t at = script.served % draws_per_turn();
  if (turn >= std::size(kTargets)) {
    ADD_FAILURE() << "the mixer asked for more than the " << script.served << " scripted draws";
    std::fflush(stdout);
    std::_Exit(1);
  }
  ++script.served;
  if (at < 4 * script.misses) return forward();
  // r1, r2: the square's low 32 bits; r3 = 1 cancels the sign extension of a
  // square of 2^31 or more; r4 = 0.
  const std::uint64_t square = kTargets[turn] * kTargets[turn];
  const long hit[4] = {static_cast<long>(square & 0xFFFF), static_cast<long>(square >> 16),
                       square >= (std::uint64_t{1} << 31) ? 1 : 0, 0};
  return hit[at - 4 * script.misses];
}

}  // namespace

extern "C" long random() noexcept {
  if (!script.on) return forward();
  const long draw = scripted_draw();
  if (script.first.size() < std::size(kUnseededDraws)) script.first.push_back(draw);
  return draw;
}

namespace {

TEST(DefaultDraws, AreTheCLibrarysUnseededSequence) {
  // In a process of its own, started afresh, so that nothing has drawn from
  // random() before: the first search number and the draw after it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::uint64_t n = draw_search_number(kRandomDraws);
        const long fifth = kRandomDraws.next(kRandomDraws.context);
        const bool ok =
            n == kFirstSearchNumber && fifth == kUnseededDraws[4] && script.forwarded == 5;
        std::fprintf(stderr, "search number %#llx, fifth draw %ld, %zu calls of random()",
                     static_cast<unsigned long long>(n), fifth, script.forwarded);
        std::fflush(stderr);
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MixByRoots, SearchesThatMissAMillionTimesStillComplete) {
  ASSERT_EQ(script.forwarded, 0u) << "random() was drawn from before this test, so its unseeded "
                                     "sequence cannot be seen: run the test alone (ctest does)";
  WordBlock b{{0, 0x1234567800000000, 0, 0x0123456789ABCDEF}};
  script.on = true;
  mix_by_roots(b);
  script.on = false;
  // Every draw of the script was taken, and no other.
  EXPECT_EQ(script.served, std::size(kTargets) * draws_per_turn());
  EXPECT_EQ(script.forwarded, std::size(kTargets) * 4 * kMisses);
  // The block of a completed call; w3 as in test_mix_by_roots.cpp's kFinalW3
  // (roots computed to 60 digits and rounded to double).
  EXPECT_EQ(b.w[0], 3u);
  EXPECT_EQ(b.w[1], 0u);
  EXPECT_EQ(b.w[2], 0x07D75EF183400448u);
  EXPECT_EQ(b.w[3], 0x409062EB50155859u);
  // The mixer neither seeds random() nor draws from elsewhere: its first
  // draws are the unseeded sequence.
  EXPECT_EQ(script.first, std::vector<long>(std::begin(kUnseededDraws), std::end(kUnseededDraws)));
}

// random() reached through a function the mixer does not know: the draws of
// the default source, taken through the source's call like any other.
long random_through_the_source(void*) { return random(); }

// What a bounded call did, and where it left random().
struct CallResult {
  bool done;
  WordBlock block;
  std::size_t served;
  long next_draw;
};

CallResult scripted_call(bool (*mix)(WordBlock&, DrawSource, std::uint64_t), DrawSource draws,
                         std::uint64_t bound) {
  srandom(0x5EED);
  script = RandomScript{};
  script.misses = 1000;
  script.on = true;
  WordBlock b{{0, 0x1234567800000000, 0, 0x0123456789ABCDEF}};
  const bool done = mix(b, draws, bound);
  const std::size_t served = script.served;
  script.on = false;
  return CallResult{done, b, served, random()};
}

TEST(MixByRootsBounded, DefaultDrawsCalledDirectlyGiveTheLiteralSearchsResults) {
  // The same random() sequence (misses from the C library, the script's hits)
  // taken three ways: the default source, which the mixer recognises and calls
  // random() for itself; random() behind another function, through the
  // source's call; and the literal search, whose draws go through
  // draw_search_number. Expected values are the literal search's. The bounds
  // stop a call at its first attempt, amid the third turn's misses, one
  // attempt before the last hit, and let it complete exactly, or with room.
  const std::uint64_t per_turn = 1000 + 1;
  const std::uint64_t bounds[] = {
      0, 1, 2 * per_turn + 500, 5 * per_turn - 1, 5 * per_turn, kNoAttemptBound - 1};
  for (const std::uint64_t bound : bounds) {
    SCOPED_TRACE(testing::Message() << "bound " << bound);
    const CallResult want = scripted_call(literal_mix_by_roots_bounded, kRandomDraws, bound);
    const DrawSource sources[] = {kRandomDraws, DrawSource{&random_through_the_source, nullptr}};
    for (const DrawSource& draws : sources) {
      SCOPED_TRACE(draws.next == kRandomDraws.next ? "default source" : "random() via the source");
      const CallResult got = scripted_call(mix_by_roots_bounded, draws, bound);
      EXPECT_EQ(got.done, want.done);
      EXPECT_EQ(got.served, want.served);
      EXPECT_EQ(got.next_draw, want.next_draw);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(got.block.w[k], want.block.w[k]) << "word " << k;
    }
  }
}

}  // namespace
