// The pieces the plan tool's JSON is written from: strings of any bytes,
// counts, numbers and stamps, each written into a memory stream and compared
// with the text written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "format/json_out.h"

namespace {

template <typename Write>
std::string written(Write write) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  write(out);
  std::fclose(out);
  std::string s(data, size);
  std::free(data);
  return s;
}

std::string json_of(const std::string& bytes) {
  return written([&](std::FILE* out) { json_string(out, bytes.data(), bytes.size()); });
}

// Expected: JSON's escapes for the quote, the backslash and the control
// characters (RFC 8259, section 7); UTF-8 sequences as RFC 3629 defines the
// valid ones (no overlong form, no surrogate, nothing past U+10FFFF); every
// other byte as \u00XX of its value.
TEST(JsonOut, StringsOfAnyBytesAreValidJson) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a \"b\" \\", "\"a \\\"b\\\" \\\\\""},
      {"\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},                   // U+00E9, two bytes
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},           // U+20AC, three
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},   // U+1F600, four
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},   // U+10FFFF, the last
      {"\xff", "\"\\u00ff\""},                        // never in UTF-8
      {"\x80", "\"\\u0080\""},                        // a stray continuation
      {"\xc3", "\"\\u00c3\""},                        // a lead byte at the end
      {"\xc3(", "\"\\u00c3(\""},                      // a lead byte without its continuation
      {"\xc0\x80", "\"\\u00c0\\u0080\""},             // overlong zero
      {"\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\""},  // overlong '/'
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate, U+D800
      {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // past U+10FFFF
      {"\xe2\x82", "\"\\u00e2\\u0082\""},                        // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_of(c.bytes), c.json) << c.json;
  }
  EXPECT_EQ(written([](std::FILE* out) { json_text(out, nullptr); }), "null");
}

// Expected: decimal digits of the counts worked out by hand (2^64 + 1 and
// 2^128 - 1 = 340282366920938463463374607431768211455), between quotes.
TEST(JsonOut, CountsAreExactStrings) {
  const WideCount two_64 = WideCount{1} << 64;
  EXPECT_EQ(written([](std::FILE* out) { json_count(out, 0); }), "\"0\"");
  EXPECT_EQ(written([&](std::FILE* out) { json_count(out, two_64 + 1); }),
            "\"18446744073709551617\"");
  EXPECT_EQ(written([](std::FILE* out) { json_count(out, ~WideCount{0}); }),
            "\"340282366920938463463374607431768211455\"");
}

// Expected: the fewest significant digits that read back as the same double,
// as ECMAScript's Number::toString writes them (fixed notation from 10^-6 up,
// an exponent below: (1.5e-7).toString() is "1.5e-7"), but for whole numbers
// from 10^21 up, which are written out in full here, digits and zeros (1e300
// is a 1 and 300 zeros); null for what JSON cannot hold.
TEST(JsonOut, NumbersAreShortFiniteAndInFixedNotation) {
  const std::string zeros_300(300, '0');
  const std::string one_e300 = "1" + zeros_300;
  const std::string largest = "17976931348623157" + std::string(292, '0');
  const struct {
    double value;
    std::string json;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {10, "10"},
      {30000, "30000"},
      {110, "110"},
      {-2.5, "-2.5"},
      {0.2, "0.2"},
      {0.9001, "0.9001"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.3e9, "1300000000"},
      {9007199254740992.0, "9007199254740992"},  // 2^53
      {1e21, "1000000000000000000000"},
      {1e300, one_e300},
      {1.7976931348623157e308, largest},  // the largest double
      {0.000125, "0.000125"},
      {1e-6, "0.000001"},
      {-1e-6, "-0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},  // the smallest subnormal
      {NAN, "null"},
      {INFINITY, "null"},
      {-INFINITY, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written([&](std::FILE* out) { json_number(out, c.value); }), c.json) << c.json;
  }
}

// Expected: the decimal digits of the value, its sign before them.
TEST(JsonOut, IntegersAreTheirDigits) {
  EXPECT_EQ(written([](std::FILE* out) { json_integer(out, 0); }), "0");
  EXPECT_EQ(written([](std::FILE* out) { json_integer(out, 30000); }), "30000");
  EXPECT_EQ(written([](std::FILE* out) { json_integer(out, -128); }), "-128");
  // 2^22, the largest pid_max Linux allows.
  EXPECT_EQ(written([](std::FILE* out) { json_integer(out, 4194304); }), "4194304");
}

// Expected: dates worked out by hand: 1797689665 s after 1970 is
// 2026-12-19T14:14:25Z (20806 days of 86400 s, then 51265 s: 14 h, 14 min, 25 s), and
// 253402300799 s is 9999-12-31T23:59:59Z, the last second RFC 3339 shows.
TEST(JsonOut, StampsAreUtcToTheMillisecondWithinFourDigitYears) {
  const struct {
    double seconds;
    const char* json;
  } cases[] = {
      {0, "\"1970-01-01T00:00:00.000Z\""},
      {1797689665.377, "\"2026-12-19T14:14:25.377Z\""},
      {1797689665.9996, "\"2026-12-19T14:14:26.000Z\""},  // rounded into the next second
      {253402300799.0, "\"9999-12-31T23:59:59.000Z\""},
      {253402300799.5, "\"9999-12-31T23:59:59.500Z\""},
      {253402300799.9996, "null"},  // rounds into the year 10000
      {253402300800.0, "null"},
      {-1, "null"},
      {NAN, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written([&](std::FILE* out) { json_stamp(out, c.seconds); }), c.json) << c.json;
  }
}

}  // namespace
