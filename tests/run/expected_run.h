// What the console run must do, written out from its description: the banner
// table, the line the message block unmasks to, and the order of pauses. The
// tests compare the code against these, never against its own output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pacing_recorder.h"

struct ExpectedSlice {
  char text[5];  // four bytes (the last slice ends in a zero byte)
  std::vector<std::uint64_t> waits;
};

// The eighteen slices and the busy waits before each, in order.
inline const ExpectedSlice expected_slices[18] = {
    {"...W", {1462644270}},
    {"elco", {13969, 133781, 13969}},
    {"me t", {1948280173}},
    {"o Qu", {22433, 1968250991}},
    {"illo", {2217}},
    {"bran", {6737}},
    {"tix!", {280769722}},
    {"...\n", {170798638}},
    {"...T", {100879473}},
    {"his ", {118}},
    {"coul", {1819635555}},
    {"d ta", {272500070}},
    {"ke a", {172417, 9451, 172417}},
    {" ver", {5152691, 1919252000}},
    {"y lo", {1869357177}},
    {"ng t", {1948280686}},
    {"ime.", {2701, 778399081}},
    {{'.', '.', '\n', '\0', '\0'}, {667182}},
};

// The banner as prose: two lines and a zero byte, 72 bytes in all.
inline const std::string expected_banner =
    std::string("...Welcome to Quillobrantix!...\n...This could take a very long time...\n") + '\0';

inline constexpr std::uint64_t slice_pause_us = 555555;

// The banner's pauses, with the number of bytes on descriptor 1 at each when
// `before` bytes were there as the banner began: a sleep, then per slice its
// waits (the previous slices already out) and, after slices 1 to 17, a sleep.
inline std::vector<PaceCall> expected_banner_calls(long long before) {
  std::vector<PaceCall> calls{{Pace::sleep, slice_pause_us, before}};
  for (int k = 0; k < 18; ++k) {
    for (const std::uint64_t wait : expected_slices[k].waits) {
      calls.push_back({Pace::spin, wait, before + 4 * k});
    }
    if (k < 17) {
      calls.push_back({Pace::sleep, slice_pause_us, before + 4 * (k + 1)});
    }
  }
  return calls;
}

// The line the message block must unmask to. Every test reads it from the one
// file that holds it, which tools/make_message.py --write rewrites together
// with the block's constants. A file that holds no line of at most 31 bytes
// and a newline gives "\n", which no block unmasks to.
inline std::string read_message_line() {
  std::ifstream in(QUILL_MESSAGE_LINE_FILE, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty() || text.size() > 32 || text.back() != '\n') {
    std::fprintf(stderr, "expected_run.h: no line of at most 31 bytes and a newline in %s\n",
                 QUILL_MESSAGE_LINE_FILE);
    return "\n";
  }
  text.pop_back();
  return text;
}

// The message block, from tools/make_message.py (which models the reduction
// with exact integers): the stored text, the line it unmasks to, the number of
// reduction passes and the two waits of the first pass. The pass count and the
// waits follow from the stored text alone.
inline const std::string expected_stored_text = "Quillobrantix keeps its secrets.";
inline const std::string expected_line = read_message_line();
inline constexpr int expected_passes = 62;
inline constexpr std::uint64_t expected_first_waits[2] = {10580613405907674550u,
                                                          9646311148276408006u};
