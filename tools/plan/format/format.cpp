/*
 * Turns numbers, moments and raw bytes into short readable text in buffers of fixed size. The
 * formatters that write to a caller's buffer take its size and end the text within it, and the
 * ones returning a Figure wrap them or print into its array directly. Text that may be too long
 * goes through FittedText or fit_format, which share one routine for placing the dots. Pieces must
 * be put in order and finish called last, because only finish writes the terminating zero.
 */
#include "format/format.h"

#include <time.h>

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

// The newline, the zero byte, quotes and backslashes as C escapes; other
// bytes outside 32 to 126 in hexadecimal. piece holds at least 5 bytes.
void escape_byte(unsigned char b, char* piece) {
  if (b == '\n') {
    std::memcpy(piece, "\\n", 3);
  } else if (b == '\0') {
    std::memcpy(piece, "\\0", 3);
  } else if (b == '"' || b == '\\') {
    piece[0] = '\\';
    piece[1] = static_cast<char>(b);
    piece[2] = '\0';
  } else if (b < 32 || b > 126) {
    // The longest result: byte 0x1B becomes \x1B, four characters and the zero, which is why piece
    // needs 5 bytes.
    static constexpr char hex[] = "0123456789ABCDEF";
    piece[0] = '\\';
    piece[1] = 'x';
    piece[2] = hex[b >> 4];
    piece[3] = hex[b & 0xF];
    piece[4] = '\0';
  } else {
    piece[0] = static_cast<char>(b);
    piece[1] = '\0';
  }
}

}  // namespace

void format_duration(double seconds, char* out, std::size_t size) {
  // The negated comparison also catches NaN, for which every ordered comparison is false.
  if (!(seconds >= 0) || std::isinf(seconds)) {
    std::snprintf(out, size, "?");
  } else if (seconds == 0) {
    std::snprintf(out, size, "0 s");
  } else if (seconds < 1e-3) {
    std::snprintf(out, size, "%.1f us", seconds * 1e6);
  } else if (seconds < 1) {
    std::snprintf(out, size, "%.1f ms", seconds * 1e3);
  } else if (seconds < minute) {
    std::snprintf(out, size, "%.2f s", seconds);
  } else if (seconds < hour) {
    std::snprintf(out, size, "%.1f min", seconds / minute);
  } else if (seconds < day) {
    std::snprintf(out, size, "%.1f h", seconds / hour);
  } else if (seconds < year) {
    std::snprintf(out, size, "%.1f days", seconds / day);
  } else if (seconds < 1000 * year) {
    std::snprintf(out, size, "%.1f years", seconds / year);
  } else {
    const double years = seconds / year;
    int exponent = static_cast<int>(std::floor(std::log10(years)));
    double mantissa = years / std::pow(10.0, exponent);
    // For 99700 years the exponent is 4 and the mantissa 9.97, which one decimal would round to
    // 10.0; the step turns it into "1.0 x 10^5".
    if (mantissa >= 9.95) {  // would print as 10.0
      mantissa /= 10;
      ++exponent;
    }
    std::snprintf(out, size, "%.1f x 10^%d years", mantissa, exponent);
  }
}

void format_count(WideCount n, char* out, std::size_t size) {
  char digits[48];
  std::size_t len = 0;
  // Digits come out lowest first, so 120 is stored as 0, 2, 1 and copied backwards below. The test
  // at the end lets zero still produce one digit.
  do {
    digits[len++] = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  if (size == 0) {
    return;
  }
  std::size_t k = 0;
  // One byte is kept for the zero, so a short room keeps the leading digits: 12345 in 3 bytes
  // gives "12".
  for (; k < len && k + 1 < size; ++k) {
    out[k] = digits[len - 1 - k];
  }
  out[k] = '\0';
}

namespace {

constexpr char cut_mark[] = "...";
constexpr std::size_t cut_mark_length = sizeof cut_mark - 1;

// Ends out in "..." at `at`, or in as much of it as the room of size bytes
// holds.
void mark_cut(char* out, std::size_t size, std::size_t at) {
  if (size == 0) {
    return;
  }
  // Needs at <= size - 1, or the subtraction wraps around; both callers pass either 0 or a
  // position that leaves room for the whole mark.
  const std::size_t room = size - 1 - at;
  const std::size_t mark = room < cut_mark_length ? room : cut_mark_length;
  std::memcpy(out + at, cut_mark, mark);
  out[at + mark] = '\0';
}

}  // namespace

FittedText::FittedText(char* out, std::size_t size) : out_(out), size_(size) {}

void FittedText::put(const char* piece, std::size_t length, bool may_end) {
  // Once a piece has been refused, later ones are too, even if shorter; otherwise the text would
  // have a gap in its middle.
  if (cut_) {
    return;
  }
  if (used_ + length >= size_) {
    cut_ = true;
    return;
  }
  std::memcpy(out_ + used_, piece, length);
  used_ += length;
  // Remembers the last end after which the dots and the zero still fit. With size 10 and pieces of
  // 2 bytes, 6 is kept (6 + 3 < 10) but 8 is not; the fifth piece cuts the text, and the dots
  // overwrite from 6, filling the room exactly.
  if (may_end && used_ + cut_mark_length < size_) {
    markable_ = used_;
  }
}

bool FittedText::finish() {
  if (cut_) {
    mark_cut(out_, size_, markable_);
  } else if (size_ > 0) {
    out_[used_] = '\0';
  }
  return !cut_;
}

bool fit_format(char* out, std::size_t size, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(out, size, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs without its zero, so a length equal to size
  // is already a cut.
  if (length >= 0 && static_cast<std::size_t>(length) < size) {
    return true;
  }
  if (length < 0) {
    if (size > 0) {
      out[0] = '\0';
    }
    return false;
  }
  // out holds the first size - 1 bytes; the mark replaces the last three, and
  // more where they would end inside a character.
  std::size_t at = size > cut_mark_length ? size - 1 - cut_mark_length : 0;
  // out[at] is the first byte the dots replace. If it continues a character, that character began
  // earlier, so the cut moves back to its lead byte: with size 10, a two-byte character at 5 and 6
  // moves it from 6 to 5.
  while (at > 0 && continues_character(out[at])) {
    --at;
  }
  mark_cut(out, size, at);
  return false;
}

void format_text(const char* bytes, std::size_t count, char* out, std::size_t size) {
  FittedText text(out, size);
  text.put("\"", 1);
  for (std::size_t k = 0; k < count; ++k) {
    char piece[8];
    escape_byte(static_cast<unsigned char>(bytes[k]), piece);
    text.put(piece, std::strlen(piece));
  }
  // The closing quote is a piece like the others, so a text lacking room for it alone is cut as
  // well.
  text.put("\"", 1);
  text.finish();
}

void print_text(std::FILE* out, const char* bytes, std::size_t count) {
  std::fputc('"', out);
  for (std::size_t k = 0; k < count; ++k) {
    char piece[8];
    escape_byte(static_cast<unsigned char>(bytes[k]), piece);
    std::fputs(piece, out);
  }
  std::fputc('"', out);
}

Figure duration(double seconds) {
  Figure t{};
  format_duration(seconds, t.s, sizeof t.s);
  return t;
}

Figure count(WideCount n) {
  Figure t{};
  format_count(n, t.s, sizeof t.s);
  return t;
}

Figure rate_text(double rate, RateDigits digits) {
  Figure t{};
  if (!(rate > 0) || !std::isfinite(rate)) {
    std::snprintf(t.s, sizeof t.s, "?");
    return t;
  }
  int exponent = static_cast<int>(std::floor(std::log10(rate)));
  double mantissa = rate / std::pow(10.0, exponent);
  // Both styles show three significant digits at most, hence the limit: 9.996 x 10^8 becomes
  // 0.9996 x 10^9, printed as "1.00" or "1".
  if (mantissa >= 9.995) {  // would print as 10
    mantissa /= 10;
    ++exponent;
  }
  std::snprintf(t.s, sizeof t.s, digits == RateDigits::fixed2 ? "%.2f x 10^%d" : "%.3g x 10^%d",
                mantissa, exponent);
  return t;
}

Figure date(double when) { return date(when, DateUnit::seconds); }

DateUnit date_unit(double uncertainty_s) {
  static constexpr struct {
    double length;
    DateUnit unit;
  } finest_first[] = {{1, DateUnit::seconds},
                      {minute, DateUnit::minutes},
                      {hour, DateUnit::hours},
                      {day, DateUnit::days},
                      {31 * day, DateUnit::months}};
  // The table runs from fine to coarse, so the first match is the finest unit allowed: 90 seconds
  // is over a minute and gives hours. NaN matches no row.
  for (const auto& u : finest_first) {
    if (std::fabs(uncertainty_s) <= u.length) {
      return u.unit;
    }
  }
  return DateUnit::years;  // and NaN
}

Figure date(double when, DateUnit unit) {
  Figure t{};
  // Shown in local time: east of UTC the hours before calendar_end show the
  // year 10000, which a Figure still holds.
  if (!(when >= 0) || when > calendar_end) {
    std::snprintf(t.s, sizeof t.s, "(beyond the calendar)");
    return t;
  }
  const char* format = "%Y-%m-%d %H:%M:%S %Z";
  switch (unit) {
    case DateUnit::seconds:
      break;
    case DateUnit::minutes:
      format = "%Y-%m-%d %H:%M %Z";
      break;
    case DateUnit::hours:
      format = "%Y-%m-%d %H h %Z";
      break;
    case DateUnit::days:
      format = "%Y-%m-%d %Z";
      break;
    case DateUnit::months:
      format = "%Y-%m";
      break;
    case DateUnit::years:
      format = "%Y";
      break;
  }
  const time_t seconds = static_cast<time_t>(when);
  tm local{};
  // strftime returns 0 when the result does not fit and leaves the array's contents unspecified,
  // so they are replaced.
  if (localtime_r(&seconds, &local) == nullptr || strftime(t.s, sizeof t.s, format, &local) == 0) {
    std::snprintf(t.s, sizeof t.s, "?");
  }
  return t;
}

bool format_stamp(double unix_seconds, char* out, std::size_t size) {
  if (size > 0) {
    out[0] = '\0';
  }
  // The bound is one second past calendar_end to admit fractions of the last second; the check
  // after rounding settles those.
  if (!(unix_seconds >= 0) || unix_seconds >= calendar_end + 1 || size < 32) {
    return false;
  }
  double whole = std::floor(unix_seconds);
  long millis = std::lround((unix_seconds - whole) * 1000);
  // Rounding can reach a full second: 12.9996 gives 12 and 1000, carried to 13 and 0, since the
  // stamp has three places for milliseconds.
  if (millis >= 1000) {
    whole += 1;
    millis -= 1000;
  }
  // 23:59:59.9996 of the last day rounds into a year of five digits.
  if (whole > calendar_end) {
    return false;
  }
  const time_t seconds = static_cast<time_t>(whole);
  tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr) {
    return false;
  }
  const std::size_t used = strftime(out, size, "%Y-%m-%dT%H:%M:%S", &utc);
  if (used == 0) {
    return false;
  }
  std::snprintf(out + used, size - used, ".%03ldZ", millis);
  return true;
}
