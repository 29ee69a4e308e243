// The real pacing routines, in whatever build the tests are compiled with
// (the release preset runs them optimised), and the division of a sleep into
// usleep calls against a scripted clock.
#include <gtest/gtest.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/monotonic_clock.h"
#include "common/pacing.h"
#include "common/sleep_pieces.h"
#include "test_clock.h"

namespace {

TEST(SpinWait, RunsExactlyTheRequestedIterations) {
  // The scratch word advances once per iteration, so the difference is the
  // number of iterations actually executed.
  for (const std::uint64_t n :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{12345}, std::uint64_t{20000000}}) {
    const std::uint64_t before = spin_wait_ticks();
    spin_wait(n);
    EXPECT_EQ(spin_wait_ticks() - before, n) << "n = " << n;
  }
}

// The XOR of j over 0 <= j < n, closed form: the XOR of 0..m is m, 1, m + 1,
// 0 for m % 4 = 0, 1, 2, 3 (here m = n - 1).
std::uint64_t xor_below(std::uint64_t n) {
  if (n == 0) return 0;
  const std::uint64_t m = n - 1;
  const std::uint64_t by_rest[4] = {m, 1, m + 1, 0};
  return by_rest[m % 4];
}

TEST(XorWait, XorsEveryIterationIntoTheScratchWord) {
  // XORing j ^ c over n iterations gives the XOR of 0..n-1, and c once more
  // for odd n; c is widened with its sign. The scratch word starts from a
  // pattern of its own, which the wait must keep XORing into.
  struct Case {
    std::uint32_t n;
    std::int32_t c;
  } const cases[] = {
      {0, 65},         {1, 65},         {4, -1},          {7, -128},      {99999999, 0},
      {99999999, 'A'}, {99999999, 127}, {99999999, -128}, {99999999, -1},
  };
  constexpr std::uint64_t start = 0xA5A5F00DCAFE1234;
  for (const Case& k : cases) {
    volatile std::uint64_t scratch = start;
    xor_wait(scratch, k.n, k.c);
    const std::uint64_t c64 = static_cast<std::uint64_t>(std::int64_t{k.c});
    EXPECT_EQ(scratch, start ^ xor_below(k.n) ^ (k.n % 2 == 1 ? c64 : 0))
        << "n = " << k.n << ", c = " << k.c;
  }
}

TEST(SleepUs, HonoursAWaitOfMoreThanASecondInFull) {
  // A lower bound only: the sleep must not end early (usleep may refuse a
  // second or more, which would end it at once).
  const double start = monotonic_seconds();
  sleep_us(1200000);
  EXPECT_GE(monotonic_seconds() - start, 1.2);
}

// A scripted platform for sleep_in_pieces: a clock in nanoseconds that each
// piece advances, and the list of pieces asked for.
struct ClockScript {
  std::uint64_t start_ns = 0;
  // How much longer than asked a piece takes.
  std::uint64_t overshoot_ns = 0;
  // What the first piece really takes, as when a signal ends it early or the
  // clock jumps; UINT64_MAX: as any other piece.
  std::uint64_t first_piece_ns = UINT64_MAX;
  // Clock readings that succeed; later ones fail.
  std::size_t readable = SIZE_MAX;
  // The one reading (counted from 0) that fails while the others succeed.
  std::size_t fails_once_at = SIZE_MAX;
  // The first piece moves the clock back by this much instead (an adjusted
  // or broken clock).
  std::uint64_t first_piece_back_ns = 0;
  // The first piece reports that a signal ended it (usleep returned -1).
  bool first_piece_interrupted = false;
  // No piece after the first advances the clock.
  bool frozen = false;
  // How far a piece of one microsecond moves the clock: 500 for a clock that
  // runs at half speed.
  std::uint64_t ns_per_us = 1000;
  // When not 0, pieces do not move the clock; each reading moves it this far.
  std::uint64_t creep_ns_per_reading = 0;
};

// More pieces than any case needs: beyond them the clock stops being
// readable, so that a sleep which would never end fails its case instead of
// hanging the test.
constexpr std::size_t piece_limit = 1000;

struct ScriptedRun {
  ClockScript script;
  std::uint64_t now_ns;
  std::vector<std::uint32_t> pieces;
  std::size_t readings = 0;
};
ScriptedRun run;

bool scripted_clock(std::uint64_t& ns) {
  if (run.readings++ == run.script.fails_once_at) return false;
  if (run.script.readable == 0) return false;
  --run.script.readable;
  ns = run.now_ns;
  run.now_ns += run.script.creep_ns_per_reading;
  return true;
}

bool scripted_piece(std::uint32_t us) {
  const bool first = run.pieces.empty();
  run.pieces.push_back(us);
  if (run.pieces.size() >= piece_limit) run.script.readable = 0;
  if (first && run.script.first_piece_back_ns != 0) {
    run.now_ns -= run.script.first_piece_back_ns;
    return !run.script.first_piece_interrupted;
  }
  if (!first && run.script.frozen) return true;
  if (run.script.creep_ns_per_reading != 0) return true;
  const std::uint64_t took =
      first && run.script.first_piece_ns != UINT64_MAX
          ? run.script.first_piece_ns
          : std::uint64_t{us} * run.script.ns_per_us + run.script.overshoot_ns;
  run.now_ns = took > UINT64_MAX - run.now_ns ? UINT64_MAX : run.now_ns + took;
  return !(first && run.script.first_piece_interrupted);
}

constexpr SleepPlatform scripted{&scripted_clock, &scripted_piece};

// n pieces of 999999 us followed by the given tail pieces.
std::vector<std::uint32_t> full_pieces(std::size_t n, std::vector<std::uint32_t> tail) {
  std::vector<std::uint32_t> pieces(n, 999999);
  pieces.insert(pieces.end(), tail.begin(), tail.end());
  return pieces;
}

TEST(SleepInPieces, AsksUsleepForExactlyWhatIsLeft) {
  // Expected pieces by hand: below a second one piece of n; from a second on
  // pieces of 999999 us until the deadline, then the rest rounded up to a
  // whole microsecond. 90010000 = 90 * 999999 + 10090. Counted down, the
  // pieces sum to n: 2500000 = 2 * 999999 + 500002, 1500000 = 999999 + 500001.
  struct Case {
    const char* name;
    std::uint64_t n;
    ClockScript clock;
    std::vector<std::uint32_t> pieces;
  } const cases[] = {
      // One row a case, as the table reads.
      // clang-format off
      {"a banner pause is one usleep", 555555, {}, {555555}},
      {"just below a second", 999999, {}, {999999}},
      {"below a second even a piece cut short is not repeated", 555555,
       {.first_piece_ns = 1000}, {555555}},
      // Sent through the loop, this piece would be followed by 999998 us more.
      {"just below a second, cut short, is still one usleep", 999999, {.first_piece_ns = 1000},
       {999999}},
      {"zero is one usleep(0)", 0, {}, {0}},
      {"one second: a full piece and 1 us", 1000000, {}, {999999, 1}},
      {"the long sleep", 90010000, {}, full_pieces(90, {10090})},
      {"the clock starts at an odd nanosecond", 1000000, {.start_ns = 123456789}, {999999, 1}},
      {"a piece that overshoots by 57 us leaves nothing", 1000000, {.overshoot_ns = 57000}, {999999}},
      {"500 ns left are rounded up to 1 us", 1000000, {.overshoot_ns = 500}, {999999, 1}},
      {"overshoots of 100 us shorten the last piece", 90010000, {.overshoot_ns = 100000},
       full_pieces(90, {1090})},
      // Undisturbed, a piece of 0.3 s would be a slow clock's.
      {"a signal ends the first piece after 0.3 s", 1500000,
       {.first_piece_ns = 300000000, .first_piece_interrupted = true}, {999999, 999999, 200001}},
      {"the clock jumps past the deadline", 5000000, {.first_piece_ns = 7000000000}, {999999}},
      {"a deadline beyond the clock's range saturates", 5000000, {.start_ns = UINT64_MAX - 2000000000},
       {999999, 999999, 2}},
      {"no clock at all: pieces counted down", 2500000, {.readable = 0},
       {999999, 999999, 500002}},
      {"the clock fails after its first reading", 2500000,
       {.first_piece_ns = 300000000, .readable = 1, .first_piece_interrupted = true},
       {999999, 999999, 500002}},
      // Trusted again after its failure it would give 999999 three times and
      // 200002 (the 2.5 s counted from the clock after a 0.3 s first piece).
      {"the clock fails once, and is not trusted when it recovers", 2500000,
       {.first_piece_ns = 300000000, .fails_once_at = 1, .first_piece_interrupted = true},
       {999999, 999999, 500002}},
      {"a clock that stands still: pieces counted down", 2500000,
       {.first_piece_ns = 0, .frozen = true}, {999999, 999999, 500002}},
      {"a clock that stands still after a good first piece", 2500000, {.frozen = true},
       {999999, 999999, 500002}},
      {"a clock that runs backwards: pieces counted down", 2500000,
       {.start_ns = 10000000000, .first_piece_back_ns = 5000000000}, {999999, 999999, 500002}},
      // No signal makes a clock run backwards: not trusted either.
      {"a clock that runs backwards across a piece a signal ended", 2500000,
       {.start_ns = 10000000000, .first_piece_back_ns = 5000000000, .first_piece_interrupted = true},
       {999999, 999999, 500002}},
      // A signal may end a piece before the clock moves: still trusted, so
      // the whole 2.5 s are slept after it.
      {"a piece ended by a signal at once leaves the clock trusted", 2500000,
       {.first_piece_ns = 0, .first_piece_interrupted = true}, {999999, 999999, 999999, 500002}},
      // Trusted, these clocks would keep the sleep going for ever (a creep of
      // 1 ns a reading) or for twice its length.
      {"a clock that creeps 1 ns a reading: pieces counted down", 1500000,
       {.creep_ns_per_reading = 1}, {999999, 500001}},
      {"a clock at half speed: pieces counted down", 1500000, {.ns_per_us = 500}, {999999, 500001}},
      {"the long sleep on a clock at half speed", 90010000, {.ns_per_us = 500},
       full_pieces(90, {10090})},
      // Trusted, it would leave 1001 ns, rounded up to a second piece of 2 us.
      {"a piece the clock shows 1 ns short", 1000000, {.first_piece_ns = 999998999}, {999999, 1}},
      // clang-format on
  };
  for (const Case& c : cases) {
    run = {c.clock, c.clock.start_ns, {}};
    sleep_in_pieces(c.n, scripted);
    EXPECT_EQ(run.pieces, c.pieces) << c.name;
  }
}

TEST(MonotonicClock, ReadsClockMonotonic) {
  // Taken between two readings of CLOCK_MONOTONIC itself; any other clock
  // (CLOCK_REALTIME counts from 1970) is years away from both.
  timespec before{};
  timespec after{};
  std::uint64_t ns = 0;
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &before), 0);
  ASSERT_TRUE(read_monotonic_ns(ns));
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &after), 0);
  const auto in_ns = [](const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
  };
  EXPECT_GE(ns + 1000000000u, in_ns(before));
  EXPECT_LE(ns, in_ns(after) + 1000000000u);
}

}  // namespace
