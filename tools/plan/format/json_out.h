// The pieces every JSON document of the plan tool is written from, straight
// to a stream: strings of any bytes, exact counts, numbers and UTC stamps.
#pragma once

#include <cstddef>
#include <cstdio>

#include "format/format.h"

// Writes the bytes as a JSON string between double quotes. Valid UTF-8 goes
// through as it is; the quote, the backslash and control characters are
// escaped (\n, \t, \r, \b, \f, else \u00XX, DEL as \u007f too); a byte that
// is not part of a valid UTF-8 sequence is written as \u00XX, the character
// of that number, so that any bytes give a valid document.
void json_string(std::FILE* out, const char* bytes, std::size_t count);

// The same for a zero-terminated text; null is written as null.
void json_text(std::FILE* out, const char* text);

// A count, exact at any size: its decimal digits as a JSON string.
void json_count(std::FILE* out, WideCount n);

// A number in the fewest significant digits that read back as the same
// double, in fixed notation: a whole number as its digits ("1300000000"),
// a fraction of magnitude 10^-6 and above with its point ("0.000125"), and
// only a smaller fraction with an exponent ("1.5e-7"), as ECMAScript writes
// numbers; null when it is not finite.
void json_number(std::FILE* out, double value);

// A whole number that is no count (a process ID, an ordinal, a code) as a
// JSON integer.
void json_integer(std::FILE* out, long long value);

// The calendar time (seconds since 1970) as format_stamp writes it, between
// quotes; null where it writes none.
void json_stamp(std::FILE* out, double unix_seconds);

// An object's fields as they are written: each after a comma but the first.
struct JsonFields {
  std::FILE* out;
  bool first;
};

// Writes "name": (and the comma before it where one is due).
void field_key(JsonFields& f, const char* name);

// A field of each kind: a number (null when not finite), an integer, a
// count, a text (null for null), true or false, null, a stamp (as
// json_stamp).
void field_number(JsonFields& f, const char* name, double value);
void field_integer(JsonFields& f, const char* name, long long value);
void field_count(JsonFields& f, const char* name, WideCount n);
void field_text(JsonFields& f, const char* name, const char* value);
void field_flag(JsonFields& f, const char* name, bool value);
void field_null(JsonFields& f, const char* name);
void field_stamp(JsonFields& f, const char* name, double unix_seconds);
