// The copy loop, one character at a time. The 99999999-iteration XOR wait runs
// for real (about 0.07 s a step optimised), so the scratch word proves that
// every iteration executed.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pacing_recorder.h"
#include "run/run_program.h"

namespace {

constexpr Pause spin(std::uint64_t n) { return {Pace::spin, n}; }
constexpr Pause sleep(std::uint64_t n) { return {Pace::sleep, n}; }

// Pauses by signed character code: above 64 a spin of 100000, then a spin and
// a sleep of (c - 64) * 100000 + 100: 100100 for 'A', 3300100 for 'a',
// 6300100 for 127. Code 64 and below, and bytes 128..255 (negative), none.
const std::map<int, std::vector<Pause>> pauses_by_code = {
    {0, {}},
    {' ', {}},
    {'0', {}},
    {'@', {}},
    {'A', {spin(100000), spin(100100), sleep(100100)}},
    {'a', {spin(100000), spin(3300100), sleep(3300100)}},
    {127, {spin(100000), spin(6300100), sleep(6300100)}},
    {-128, {}},  // byte 128
    {-56, {}},   // byte 200
    {-1, {}},    // byte 255
};

// XOR of j ^ c over j = 0 .. 99999998: the XOR of 0..m is m + 1 when m % 4 is 2
// (m = 99999998), and c, XORed an odd number of times, stays c. So each step
// XORs 99999999 ^ c (c sign-extended) into the scratch word.
constexpr std::uint64_t xor_of_one_step(int c) {
  return std::uint64_t{99999999} ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(c));
}

void run_two_cycles(const std::string& text) {
  CopyCursor cursor{0, 0};
  WordBlock block{};
  std::uint8_t expected_bytes[32];
  for (std::size_t pos = 0; pos < 32; ++pos) {
    set_block_byte(block, pos, 0xEE);
    expected_bytes[pos] = 0xEE;
  }
  std::uint64_t expected_scratch = 0;
  for (int step = 0; step < 64; ++step) {
    const std::size_t pos = static_cast<std::size_t>(step % 32);
    const int c = pos < text.size() ? static_cast<signed char>(text[pos]) : 0;
    SCOPED_TRACE("step " + std::to_string(step) + ", code " + std::to_string(c));

    clear_pace_calls();
    copy_step(cursor, block, text.c_str());

    ASSERT_EQ(pauses_by_code.count(c), 1u);
    EXPECT_EQ(recorded_pauses(), pauses_by_code.at(c));
    expected_bytes[pos] = static_cast<std::uint8_t>(c);
    for (std::size_t p = 0; p < 32; ++p) {
      EXPECT_EQ(block_byte(block, p), expected_bytes[p]) << "byte " << p;
    }
    expected_scratch ^= xor_of_one_step(c);
    EXPECT_EQ(cursor.scratch, expected_scratch);
    EXPECT_EQ(cursor.index, static_cast<std::uint32_t>((step + 1) % 32));
  }
}

TEST(CopyStep, ShortTextLeavesZeroBytesPastItsEnd) { run_two_cycles("a@\xC8" "A"); }

TEST(CopyStep, ThirtyTwoCharacterTextFillsTheBlock) {
  std::string text;
  for (int k = 0; k < 4; ++k) {
    text += "@Aa\x7F\x80\xFF 0";
  }
  ASSERT_EQ(text.size(), 32u);
  run_two_cycles(text);
}

TEST(CopyStep, EmptyTextZeroesTheBlockWithoutPausing) { run_two_cycles(""); }

TEST(CopyTextForeverDeathTest, StartsAtPositionZeroAndCyclesForEver) {
  // "AB" pauses three times at positions 0 and 1 and never elsewhere, so a
  // seventh pause happens only when the loop has come round to position 0
  // again; the recorder then ends the child.
  EXPECT_EXIT(
      {
        WordBlock block{};
        set_pace_call_limit(6);
        copy_text_forever(block, "AB");
      },
      testing::ExitedWithCode(pace_limit_exit_code), "");
}

}  // namespace
