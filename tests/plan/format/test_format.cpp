// The plan tool's formatting pieces: readable durations, escaped texts and
// texts cut to their room, and lines broken within the report's width; each
// expected text written by hand from the rule it follows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "format/format.h"
#include "format/wrapped_stream.h"
#include "written_text.h"

namespace {

TEST(PlanReport, ReadableDurationsAndEscapedText) {
  constexpr double year = 365.25 * 86400;
  const struct {
    double seconds;
    const char* text;
  } durations[] = {
      {0, "0 s"},
      {0.000124, "124.0 us"},
      {0.9001, "900.1 ms"},
      {22.09, "22.09 s"},
      {90.01, "1.5 min"},
      {2 * 3600, "2.0 h"},
      {3 * 86400, "3.0 days"},
      {493 * year, "493.0 years"},
      {1.4e4 * year, "1.4 x 10^4 years"},
      {9.97e3 * year, "1.0 x 10^4 years"},
      {2.5e20 * year, "2.5 x 10^20 years"},
  };
  for (const auto& d : durations) {
    char out[64];
    format_duration(d.seconds, out, sizeof out);
    EXPECT_STREQ(out, d.text) << d.seconds;
  }
  char out[64];
  format_text("..\n\0\"\\\x01\x7F\xC8~", 10, out, sizeof out);
  EXPECT_STREQ(out, R"("..\n\0\"\\\x01\x7F\xC8~")");
}

TEST(PlanReport, AnEscapedTextCutShortIsATrueBeginningMarkedAsCut) {
  // The escapes of "..\n\0\"\\\x01\x7F\xC8~" one by one, between quotes,
  // written by hand: in a room too small for the whole, the text ends after
  // the last whole escape that leaves room for "..." and the terminating zero
  // byte, then "..." (cut itself in a room of less than 4 bytes).
  const std::string pieces[] = {"\"",   ".",     ".",     "\\n",   "\\0", "\\\"",
                                "\\\\", "\\x01", "\\x7F", "\\xC8", "~",   "\""};
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;
  ASSERT_EQ(whole, R"("..\n\0\"\\\x01\x7F\xC8~")");
  for (std::size_t size = 1; size <= whole.size() + 2; ++size) {
    std::string expected;
    if (whole.size() < size) {
      expected = whole;
    } else {
      for (const std::string& piece : pieces) {
        if (expected.size() + piece.size() + 3 + 1 > size) break;
        expected += piece;
      }
      expected += std::string("...").substr(0, size - 1 - expected.size());
    }
    char out[64];
    std::memset(out, 'z', sizeof out);
    format_text("..\n\0\"\\\x01\x7F\xC8~", 10, out, size);
    EXPECT_EQ(std::string(out), expected) << "in " << size << " bytes";
  }
}

TEST(PlanReport, AFormattedTextCutShortEndsInDotsAtAWholeCharacter) {
  // Expected, by hand: what fits of the text with its last three bytes
  // replaced by "...", moved back to the start of the UTF-8 character they
  // would cut (\xC3\xA9 is one, e with an acute accent); a text that fits
  // is left whole.
  const struct {
    const char* text;
    std::size_t size;
    std::string out;
    bool whole;
  } cases[] = {
      {"abcdefgh", 9, "abcdefgh", true},
      {"abcdefgh", 8, "abcd...", false},
      {"abcdefgh", 4, "...", false},
      {"abcdefgh", 3, "..", false},
      {"abcdefgh", 1, "", false},
      {"ab\xC3\xA9\xC3\xA9"
       "cdef",
       8, "ab\xC3\xA9...", false},  // the cut falls at a character
      {"ab\xC3\xA9\xC3\xA9"
       "cdef",
       9, "ab\xC3\xA9...", false},  // inside the second: before it
      {"ab\xC3\xA9\xC3\xA9"
       "cdef",
       10, "ab\xC3\xA9\xC3\xA9...", false},
      {"ab\xC3\xA9\xC3\xA9"
       "cdef",
       11,
       "ab\xC3\xA9\xC3\xA9"
       "cdef",
       true},
  };
  for (const auto& c : cases) {
    char out[64];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(fit_format(out, c.size, "%s", c.text), c.whole) << c.text << " in " << c.size;
    EXPECT_EQ(std::string(out), c.out) << c.text << " in " << c.size;
  }
}

// The text write_wrapped writes for one line.
std::string wrapped(const std::string& line) {
  return written([&](std::FILE* f) { write_wrapped(f, line.data(), line.size()); });
}

TEST(PlanReport, LongLinesBreakAtSpacesWithinSeventyNineColumns) {
  // Each expected text is laid out by hand from the rule: a piece ends at
  // the last space that keeps it within 79 columns, never inside quotes,
  // after a number or after the "x" of a power of ten; continuations are
  // indented two spaces more than the line. a(n) is n letters.
  const auto a = [](std::size_t n) { return std::string(n, 'a'); };
  const struct {
    const char* why;
    std::string line;
    std::string out;
  } cases[] = {
      {"79 columns fit", a(40) + " " + a(38), a(40) + " " + a(38) + "\n"},
      {"80 do not", a(40) + " " + a(39), a(40) + "\n  " + a(39) + "\n"},
      {"the last space that fits", a(30) + " " + a(30) + " " + a(17) + " " + a(5),
       a(30) + " " + a(30) + " " + a(17) + "\n  " + a(5) + "\n"},
      {"an indented line continues two deeper", "    " + a(70) + " " + a(10),
       "    " + a(70) + "\n      " + a(10) + "\n"},
      {"three pieces", a(60) + " " + a(60) + " " + a(60),
       a(60) + "\n  " + a(60) + "\n  " + a(60) + "\n"},
      {"runs of spaces end at the break", a(70) + "    " + a(20), a(70) + "\n  " + a(20) + "\n"},
      {"no break in a quoted text", a(60) + " \"b b b b b b b b b b b\" " + a(3),
       a(60) + "\n  \"b b b b b b b b b b b\" " + a(3) + "\n"},
      {"an escaped quote does not end it", a(60) + " \"b \\\" b b b b b b b b b\" c",
       a(60) + "\n  \"b \\\" b b b b b b b b b\" c\n"},
      {"an escaped backslash does", a(40) + " \"b\\\\\" " + a(30) + " " + a(10),
       a(40) + " \"b\\\\\" " + a(30) + "\n  " + a(10) + "\n"},
      {"a number keeps its unit", a(73) + " 5.94 s", a(73) + "\n  5.94 s\n"},
      {"a figure ending in 0 too", a(75) + " 10 s", a(75) + "\n  10 s\n"},
      {"a power of ten stays whole", a(63) + " 7.7 x 10^3 years", a(63) + "\n  7.7 x 10^3 years\n"},
      {"a lone x only", a(70) + " max " + a(10), a(70) + " max\n  " + a(10) + "\n"},
      {"a word wider than the columns stays whole", a(100) + " b", a(100) + "\n  b\n"},
      {"an empty line", "", "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapped(c.line), c.out) << c.why;
  }
}

TEST(PlanReport, AWrappedStreamKeepsALastLineWithoutItsNewline) {
  // What print writes after its last newline is written at the close as it
  // stands, a long one too (unbroken: its end is not known to be a line's).
  const std::string long_tail(100, 'b');
  const struct {
    const char* text;
    std::string out;
  } cases[] = {
      {"one line\nand a tail", "one line\nand a tail"},
      {"no newline at all", "no newline at all"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written([&](std::FILE* f) {
                print_wrapped(f, report_columns, [&](std::FILE* w) { std::fputs(c.text, w); });
              }),
              c.out)
        << c.text;
  }
  EXPECT_EQ(written([&](std::FILE* f) {
              print_wrapped(f, report_columns,
                            [&](std::FILE* w) { std::fputs(long_tail.c_str(), w); });
            }),
            long_tail);
}

}  // namespace
