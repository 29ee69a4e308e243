// The copy loop, one character at a time, with its waits recorded. (The real
// XOR wait is tested with the pacing routines, and its loop in the program's
// machine code.)
#include <gmock/gmock.h>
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

// Every step ends in the 99999999-iteration XOR wait of its code, the
// characters that pause after their pauses.
std::vector<Pause> expected_step(int c) {
  std::vector<Pause> pauses = pauses_by_code.at(c);
  pauses.push_back({Pace::xor_wait, 99999999, c});
  return pauses;
}

void run_two_cycles(const std::string& text) {
  volatile std::uint64_t scratch = 0;
  WordBlock block{};
  std::uint8_t expected_bytes[32];
  for (std::size_t pos = 0; pos < 32; ++pos) {
    set_block_byte(block, pos, 0xEE);
    expected_bytes[pos] = 0xEE;
  }
  std::uint32_t i = 0;
  for (int step = 0; step < 64; ++step) {
    const std::size_t pos = static_cast<std::size_t>(step % 32);
    const int c = pos < text.size() ? static_cast<signed char>(text[pos]) : 0;
    SCOPED_TRACE("step " + std::to_string(step) + ", code " + std::to_string(c));

    clear_pace_calls();
    i = copy_step(i, scratch, block, text.c_str());

    ASSERT_EQ(pauses_by_code.count(c), 1u);
    EXPECT_EQ(recorded_pauses(), expected_step(c));
    expected_bytes[pos] = static_cast<std::uint8_t>(c);
    for (std::size_t p = 0; p < 32; ++p) {
      EXPECT_EQ(block_byte(block, p), expected_bytes[p]) << "byte " << p;
    }
    EXPECT_EQ(i, static_cast<std::uint32_t>((step + 1) % 32));
  }
}

TEST(CopyStep, ShortTextLeavesZeroBytesPastItsEnd) {
  run_two_cycles(
      "a@\xC8"
      "A");
}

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
  // "AB" makes four calls at positions 0 and 1 (three pauses and the XOR
  // wait) and one at each of the 30 others: 38 a cycle. The recorder ends the
  // child at call 43 and lists the 42 before it: a whole cycle from position
  // 0, then position 0's four calls again.
  std::string expected;
  const auto add = [&expected](const Pause& p) {
    expected += pace_name(p.kind) + std::to_string(p.n);
    if (p.kind == Pace::xor_wait) expected += " ^ " + std::to_string(p.code);
    expected += '\n';
  };
  for (int pos = 0; pos < 32 + 1; ++pos) {
    const int c = pos == 0 || pos == 32 ? 'A' : pos == 1 ? 'B' : 0;
    const std::vector<Pause> step = c == 'B' ? std::vector<Pause>{spin(100000),
                                                                  spin(200100),
                                                                  sleep(200100),
                                                                  {Pace::xor_wait, 99999999, 'B'}}
                                             : expected_step(c);
    for (const Pause& p : step) add(p);
  }
  EXPECT_EXIT(
      {
        WordBlock block{};
        set_pace_call_limit(42);
        copy_text_forever(block, "AB");
      },
      testing::ExitedWithCode(pace_limit_exit_code),
      testing::HasSubstr(expected + "pacing recorder: call limit reached"));
}

}  // namespace
