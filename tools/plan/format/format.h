// How the plan tool writes numbers, durations, rates, dates and texts for
// people: one way for each, shared by the plan's report and the watch's.
#pragma once

#include <cstddef>
#include <cstdio>

#include "format/wide_count.h"

// 9999-12-31 23:59:59 UTC, in seconds since 1970: the last second whose year
// has four digits in UTC. No date past it is written.
inline constexpr double calendar_end = 253402300799.0;

inline constexpr double minute = 60;
inline constexpr double hour = 60 * minute;
inline constexpr double day = 24 * hour;
inline constexpr double year = 365.25 * day;

// Writes seconds into out in a readable unit: us, ms, s, min, h, days, years,
// and beyond a thousand years as a power of ten ("2.4 x 10^4 years").
void format_duration(double seconds, char* out, std::size_t size);

// Writes n in decimal; a number longer than size - 1 digits is cut short.
void format_count(WideCount n, char* out, std::size_t size);

// A text written piece by piece into a room of size bytes at out, which it
// always ends with a zero byte. The first piece that does not fit cuts the
// text: it then ends in "..." after the last whole piece that leaves room
// for the three dots, so that a cut text is a true beginning and never
// passes for the whole. (In a room of less than 4 bytes a cut text is as
// much of "..." as fits.)
class FittedText {
 public:
  FittedText(char* out, std::size_t size);
  // Adds the piece whole, or nothing once it or an earlier one did not fit.
  // may_end false: the text is not to be cut right after this piece (the
  // first bytes of a UTF-8 character).
  void put(const char* piece, std::size_t length, bool may_end = true);
  // Ends the text. Returns: false when it was cut.
  bool finish();

 private:
  char* out_;
  std::size_t size_;
  std::size_t used_ = 0;
  std::size_t markable_ = 0;  // where "..." goes if the text is cut
  bool cut_ = false;
};

// Returns: whether the byte continues a UTF-8 character (10xxxxxx), so that
// a text cut before it would end inside the character.
inline bool continues_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

// Writes what snprintf writes; a text that does not fit is cut as a
// FittedText is, never inside a UTF-8 character. Returns: false when it was
// cut.
bool fit_format(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes the bytes with the newline, the zero byte, quotes, backslashes and
// other unprintable bytes escaped, between double quotes. A text that does
// not fit ends in "..." (in place of its closing quote) after the last whole
// escape that leaves room for it, as a FittedText.
void format_text(const char* bytes, std::size_t count, char* out, std::size_t size);

// The same escaped text, of any length, straight to out.
void print_text(std::FILE* out, const char* bytes, std::size_t count);

// Returns: the noun for n things, one or many ("1 write call", "2 write
// calls").
inline const char* noun(WideCount n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// The text of one printed value; every value printed fits.
struct Figure {
  char s[96];
};

// format_duration and format_count into a Figure.
Figure duration(double seconds);
Figure count(WideCount n);

// How many digits a rate keeps: a rate chosen for a plan as short as it is
// ("1 x 10^9", "2.5 x 10^8", at most three significant digits); a rate read
// off a process with two decimals always ("3.00 x 10^9"), so that readings
// side by side line up.
enum class RateDigits { shortest, fixed2 };

// A rate in iterations a second as "m x 10^e" with 1 <= m < 10 as shown;
// "?" for a rate that is not a positive finite number.
Figure rate_text(double rate, RateDigits digits);

// Writes the calendar time (seconds since 1970) as an RFC 3339 UTC stamp to
// the millisecond, "2026-12-20T13:54:25.377Z", into out (at least 32
// bytes). Returns: false, leaving out empty, before 1970 or past the end of
// year 9999, which the format cannot show.
bool format_stamp(double unix_seconds, char* out, std::size_t size);

// A date in local time, "YYYY-MM-DD HH:MM:SS ZONE"; "(beyond the calendar)"
// for one before 1970 or after the year 9999.
Figure date(double when);

// How finely a moment is shown: no finer than it is known.
enum class DateUnit { seconds, minutes, hours, days, months, years };

// Returns: the finest unit not shorter than the uncertainty (seconds either
// way) of a moment: a moment known to a second or better to the second, one
// known to the minute to the minute, and so on up to the year (a month taken
// as 31 days); the year for an uncertainty that is not a number.
DateUnit date_unit(double uncertainty_s);

// The date to that unit, the rest left out: "YYYY-MM-DD HH:MM:SS ZONE",
// "YYYY-MM-DD HH:MM ZONE", "YYYY-MM-DD HH h ZONE" (the hour HH),
// "YYYY-MM-DD ZONE", "YYYY-MM", "YYYY".
Figure date(double when, DateUnit unit);
