#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected_run.h"
#include "pacing_recorder.h"
#include "run/message_block.h"
#include "stdout_capture.h"

namespace {

constexpr std::uint64_t u(std::int64_t v) { return static_cast<std::uint64_t>(v); }
constexpr std::uint64_t two_to(int k) { return std::uint64_t{1} << k; }

std::string block_text(const WordBlock& b) {
  std::string s;
  for (std::size_t pos = 0; pos < 32; ++pos) {
    s.push_back(static_cast<char>(block_byte(b, pos)));
  }
  return s;
}

constexpr Pause pass_sleep{Pace::sleep, 1000};
constexpr Pause spin(std::uint64_t n) { return {Pace::spin, n}; }

// A reduction that fails to end would hang its test; beyond this many calls
// the recorder ends the test program instead (no case here needs 200).
class PaceGuard {
 public:
  PaceGuard() { set_pace_call_limit(1000); }
  ~PaceGuard() { set_pace_call_limit(0); }
  PaceGuard(const PaceGuard&) = delete;
  PaceGuard& operator=(const PaceGuard&) = delete;
};

struct ConvergeCase {
  const char* name;
  WordBlock in;
  std::vector<Pause> pauses;
  WordBlock out;
};

// Each expected value is worked by hand from the reduction's rules: a pass
// with w0 != w1 waits a + c and c + b (wrapped, read unsigned) and halves the
// sums with an arithmetic shift; the last pass waits |a| and stores a * w3.
const ConvergeCase converge_cases[] = {
    {"equal words: one pass, |w0| iterations, w1 = w0 * w3",
     {{5, 5, 7, 3}},
     {pass_sleep, spin(5)},
     {{5, 15, 7, 3}}},
    {"equal negative words wait their magnitude",
     {{u(-7), u(-7), 100, 3}},
     {pass_sleep, spin(7)},
     {{u(-7), u(-21), 100, 3}}},
    {"the most negative word waits 2^63; 3 * 2^63 wraps to 2^63",
     {{two_to(63), two_to(63), 0, 3}},
     {pass_sleep, spin(two_to(63))},
     {{two_to(63), two_to(63), 0, 3}}},
    {"zero words: one pass, no wait", {{0, 0, 9, 9}}, {pass_sleep, spin(0)}, {{0, 0, 9, 9}}},
    {"0, 1 towards 0: waits of 0 and 1, then a second, final pass",
     {{0, 1, 0, 5}},
     {pass_sleep, spin(0), spin(1), pass_sleep, spin(0)},
     {{0, 0, 0, 5}}},
    {"negative sums round down: -3 halves to -2, -1 stays -1",
     {{u(-3), u(-1), 0, 7}},
     {pass_sleep, spin(u(-3)), spin(u(-1)), pass_sleep, spin(u(-2)), spin(u(-1)), pass_sleep,
      spin(1)},
     {{u(-1), u(-7), 0, 7}}},
    {"a zero sum skips its wait and halves to 0",
     {{u(-5), 1, 5, 2}},
     {pass_sleep, spin(0), spin(6), pass_sleep, spin(5), spin(8), pass_sleep, spin(7), spin(9),
      pass_sleep, spin(8), spin(9), pass_sleep, spin(4)},
     {{4, 8, 5, 2}}},
};

TEST(Converge, WaitsAndResultFollowTheRules) {
  const PaceGuard guard;
  for (const ConvergeCase& c : converge_cases) {
    SCOPED_TRACE(c.name);
    WordBlock b = c.in;
    clear_pace_calls();
    converge_block(b);
    EXPECT_EQ(recorded_pauses(), c.pauses);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(b.w[k], c.out.w[k]) << "w" << k;
    }
  }
}

TEST(ConvergeWrap, SumBeyondTheSignedRangeWrapsBeforeTheShift) {
  // 2^62 + 2^62 wraps to -2^63 and halves to -2^62. From there w0 approaches
  // w2 = 2^62 from below, its distance halving (rounded up) each pass: 2^63
  // after pass 1, 2^62 after pass 2, ..., 1 after pass 64, so pass 65 finds
  // w0 = w1 = 2^62 - 1 and ends; the longest reduction there is.
  WordBlock b{{two_to(62), two_to(62) - 1, two_to(62), 1}};
  const PaceGuard guard;
  clear_pace_calls();
  converge_block(b);
  const std::vector<Pause> pauses = recorded_pauses();
  ASSERT_GE(pauses.size(), 3u);
  EXPECT_EQ(pauses[1], spin(two_to(63)));
  EXPECT_EQ(pauses[2], spin(two_to(63) - 1));
  int sleeps = 0;
  for (const Pause& p : pauses) {
    sleeps += p == pass_sleep ? 1 : 0;
  }
  EXPECT_EQ(sleeps, 65);
  EXPECT_EQ(pauses.back(), spin(two_to(62) - 1));
  EXPECT_EQ(b.w[0], two_to(62) - 1);
  EXPECT_EQ(b.w[1], two_to(62) - 1);
}

void converge_on_opposite_sides_of_w2() {
  WordBlock b{{999, 1000, 1000, 3}};
  set_pace_call_limit(300);
  converge_block(b);
}

TEST(ConvergeDeathTest, WordsOnOppositeSidesOfW2NeverSettle) {
  // w0 = w2 - 1 and w1 = w2 keep their values in every pass. The recorder ends
  // the child after 300 calls (100 passes, beyond the 65 that any ending
  // reduction needs); a return would end it with status 0 instead.
  EXPECT_EXIT(
      {
        converge_on_opposite_sides_of_w2();
        std::_Exit(0);
      },
      testing::ExitedWithCode(pace_limit_exit_code), "");
}

TEST(MessageBlock, StoredTextReducesAndUnmasksToTheLine) {
  WordBlock b{};
  place_stored_text(b);
  EXPECT_EQ(block_text(b), expected_stored_text);

  const PaceGuard guard;
  clear_pace_calls();
  converge_block(b);
  const std::vector<Pause> pauses = recorded_pauses();
  ASSERT_GE(pauses.size(), 3u);
  EXPECT_EQ(pauses[1], spin(expected_first_waits[0]));
  EXPECT_EQ(pauses[2], spin(expected_first_waits[1]));
  int sleeps = 0;
  for (const Pause& p : pauses) {
    sleeps += p.kind == Pace::sleep ? 1 : 0;
    if (p.kind == Pace::sleep) {
      EXPECT_EQ(p.n, 1000u);
    }
  }
  EXPECT_EQ(sleeps, expected_passes);

  unmask_block(b);
  EXPECT_EQ(block_text(b), expected_line + std::string(32 - expected_line.size(), '\0'));
}

// The reduction written out in the plainest form, on 128-bit integers: the
// signed value of each wrapped sum, halved by floor division. The block it
// ends on, XORed with the line, is what the masks must be.
WordBlock naive_reduced(WordBlock b) {
  const auto signed_value = [](std::uint64_t v) -> __int128 {
    return v < two_to(63) ? __int128{v} : __int128{v} - (__int128{1} << 64);
  };
  const auto half_floor = [](__int128 v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  while (b.w[0] != b.w[1]) {
    const __int128 s = signed_value(b.w[0] + b.w[2]);
    const __int128 t = signed_value(b.w[2] + b.w[1]);
    b.w[0] = static_cast<std::uint64_t>(half_floor(s));
    b.w[1] = static_cast<std::uint64_t>(half_floor(t));
  }
  b.w[1] = b.w[0] * b.w[3];
  return b;
}

TEST(MessageBlock, UnmaskingXorsTheMasksThatTurnTheReducedBlockIntoTheLine) {
  WordBlock stored{};
  place_stored_text(stored);
  const WordBlock reduced = naive_reduced(stored);
  WordBlock line{};
  for (std::size_t pos = 0; pos < expected_line.size(); ++pos) {
    set_block_byte(line, pos, static_cast<std::uint8_t>(expected_line[pos]));
  }

  // Unmasking the zero block shows the masks themselves; any other block is
  // XORed with the same four words.
  WordBlock masks{};
  unmask_block(masks);
  const WordBlock other{{0x0123456789ABCDEF, 0, ~std::uint64_t{0}, 0x8000000000000001}};
  WordBlock b = other;
  unmask_block(b);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(masks.w[k], reduced.w[k] ^ line.w[k]) << "mask " << k;
    EXPECT_EQ(b.w[k], other.w[k] ^ masks.w[k]) << "word " << k;
  }
}

struct PrintCase {
  std::string block;  // 32 bytes
  std::string printed;
};

TEST(PrintBlock, WritesUpToTheFirstZeroByteAndStaysWithinTheBlock) {
  // puts writes the bytes before the first zero byte and a newline; a block
  // without a zero byte is printed whole and nothing beyond it.
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  const PrintCase cases[] = {
      {std::string("Hello") + std::string(27, '\0'), "Hello\n"},
      {std::string(32, '\0'), "\n"},
      {std::string("ab\0cd", 5) + std::string(27, 'x'), "ab\n"},
      {full, full + "\n"},
  };
  for (const PrintCase& c : cases) {
    // A struct with readable bytes right behind the block shows any overrun.
    struct {
      WordBlock block;
      char after[8];
    } area{};
    for (std::size_t pos = 0; pos < 32; ++pos) {
      set_block_byte(area.block, pos, static_cast<std::uint8_t>(c.block[pos]));
    }
    for (char& ch : area.after) {
      ch = '#';
    }
    StdoutCapture capture;
    print_block(area.block);
    EXPECT_EQ(capture.finish(), c.printed);
  }
}

}  // namespace
