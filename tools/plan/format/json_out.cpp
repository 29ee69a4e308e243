/*
 * Writes JSON values piece by piece to a stream, keeping no document in memory. The field
 * functions each write the key through field_key, which also places the comma, and then hand the
 * value to the matching json_ function. The only state between calls is the first flag in
 * JsonFields; the braces around the fields are left to the caller. Values with no JSON form, such
 * as NaN or a moment that cannot be stamped, become null.
 */
#include "format/json_out.h"

#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Returns: the length of the valid UTF-8 sequence at bytes[0] (1 to 4), or 0
// when it is none: a stray continuation byte, a lead byte without its
// continuations, an overlong form, a surrogate or a code point past
// U+10FFFF.
std::size_t utf8_length(const unsigned char* b, std::size_t left) {
  const unsigned char c = b[0];
  std::size_t n = 0;
  std::uint32_t lowest = 0;
  std::uint32_t point = 0;
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those from 0xF5 up only code
  // points past the limit, so neither is accepted.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    lowest = 0x80;
    point = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    lowest = 0x800;
    point = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    lowest = 0x10000;
    point = c & 0x07u;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end when the text stops inside
  // a character.
  if (left < n) {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if ((b[k] & 0xC0u) != 0x80u) {
      return 0;
    }
    // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    point = (point << 6) | (b[k] & 0x3Fu);
  }
  // The length alone does not rule out overlong forms: E0 80 AF decodes to 0x2F, below the 0x800
  // that three bytes must reach.
  if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return 0;
  }
  return n;
}

constexpr char hex[] = "0123456789abcdef";

}  // namespace

void json_string(std::FILE* out, const char* bytes, std::size_t count) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  std::fputc('"', out);
  std::size_t k = 0;
  while (k < count) {
    const unsigned char c = b[k];
    if (c >= 0x80) {
      const std::size_t n = utf8_length(b + k, count - k);
      if (n > 0) {
        std::fwrite(b + k, 1, n, out);
        k += n;
        continue;
      }
    }
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (c == '\n') {
      std::fputs("\\n", out);
    } else if (c == '\t') {
      std::fputs("\\t", out);
    } else if (c == '\r') {
      std::fputs("\\r", out);
    } else if (c == '\b') {
      std::fputs("\\b", out);
    } else if (c == '\f') {
      std::fputs("\\f", out);
    } else if (c < 0x20 || c >= 0x7F) {
      // A control character, DEL, or a byte of no valid UTF-8 sequence.
      const char piece[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF], '\0'};
      std::fputs(piece, out);
    } else {
      std::fputc(c, out);
    }
    ++k;
  }
  std::fputc('"', out);
}

void json_text(std::FILE* out, const char* text) {
  if (text == nullptr) {
    std::fputs("null", out);
  } else {
    json_string(out, text, std::strlen(text));
  }
}

// Written as a string because many JSON readers hold numbers as doubles, which are exact for whole
// numbers only up to 2^53.
void json_count(std::FILE* out, WideCount n) {
  char digits[48];
  format_count(n, digits, sizeof digits);
  std::fprintf(out, "\"%s\"", digits);
}

void json_number(std::FILE* out, double value) {
  if (!std::isfinite(value)) {
    std::fputs("null", out);
    return;
  }
  // -0 too: a reader of JSON takes "-0" for the integer 0 all the same.
  if (value == 0) {
    std::fputs("0", out);
    return;
  }
  // 17 significant digits always read back; fewer are tried first, so that
  // 0.9001 is not written as 0.90010000000000001.
  char text[40];
  int digits = 1;
  for (; digits < 17; ++digits) {
    // The precision counts digits after the point, hence digits - 1. For 0.000125 one and two
    // digits read back as other values, and three give "1.25e-04", which matches.
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    if (std::strtod(text, nullptr) == value) {
      break;
    }
  }
  if (digits == 17) {
    std::snprintf(text, sizeof text, "%.16e", value);
  }
  // text is [-]D[.DDD]e(+|-)XX: its significant digits, and the power of
  // ten of the first.
  const bool negative = text[0] == '-';
  // Holds at most 17 digits and no terminating zero, so it is written by count. "1.25e-04" leaves
  // 125 here, with exponent -4.
  char significant[20];
  int count = 0;
  const char* p = text + (negative ? 1 : 0);
  for (; *p != 'e'; ++p) {
    if (*p != '.') {
      significant[count++] = *p;
    }
  }
  const int exponent = static_cast<int>(std::strtol(p + 1, nullptr, 10));
  if (negative) {
    std::fputc('-', out);
  }
  // 1300000000 arrives as digits 13 with exponent 9: the loop runs from 1 to 8 and adds eight
  // zeros.
  if (exponent >= count - 1) {
    // A whole number: its digits and the zeros after them, at any size.
    std::fwrite(significant, 1, static_cast<std::size_t>(count), out);
    for (int k = count - 1; k < exponent; ++k) {
      std::fputc('0', out);
    }
  } else if (exponent >= 0) {
    std::fwrite(significant, 1, static_cast<std::size_t>(exponent + 1), out);
    std::fputc('.', out);
    std::fwrite(significant + exponent + 1, 1, static_cast<std::size_t>(count - exponent - 1), out);
  } else if (exponent >= -6) {
    std::fputs("0.", out);
    for (int k = -1; k > exponent; --k) {
      std::fputc('0', out);
    }
    std::fwrite(significant, 1, static_cast<std::size_t>(count), out);
  } else {
    std::fputc(significant[0], out);
    if (count > 1) {
      std::fputc('.', out);
      std::fwrite(significant + 1, 1, static_cast<std::size_t>(count - 1), out);
    }
    std::fprintf(out, "e%d", exponent);
  }
}

void json_integer(std::FILE* out, long long value) { std::fprintf(out, "%lld", value); }

void json_stamp(std::FILE* out, double unix_seconds) {
  // format_stamp refuses a room under 32 bytes, so a smaller array would turn every stamp into
  // null.
  char stamp[40];
  if (format_stamp(unix_seconds, stamp, sizeof stamp)) {
    std::fprintf(out, "\"%s\"", stamp);
  } else {
    std::fputs("null", out);
  }
}

// The name is written without escaping, so it must hold no quote, backslash or control character.
// Exactly one value has to follow before the next key.
void field_key(JsonFields& f, const char* name) {
  std::fprintf(f.out, "%s\"%s\":", f.first ? "" : ",", name);
  f.first = false;
}

void field_number(JsonFields& f, const char* name, double value) {
  field_key(f, name);
  json_number(f.out, value);
}

void field_integer(JsonFields& f, const char* name, long long value) {
  field_key(f, name);
  json_integer(f.out, value);
}

void field_count(JsonFields& f, const char* name, WideCount n) {
  field_key(f, name);
  json_count(f.out, n);
}

void field_text(JsonFields& f, const char* name, const char* value) {
  field_key(f, name);
  json_text(f.out, value);
}

void field_flag(JsonFields& f, const char* name, bool value) {
  field_key(f, name);
  std::fputs(value ? "true" : "false", f.out);
}

void field_null(JsonFields& f, const char* name) {
  field_key(f, name);
  std::fputs("null", f.out);
}

void field_stamp(JsonFields& f, const char* name, double unix_seconds) {
  field_key(f, name);
  json_stamp(f.out, unix_seconds);
}
