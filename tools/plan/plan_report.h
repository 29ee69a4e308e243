// The plan printed for people: stages in order, times at a chosen busy-wait
// rate, and a log-scale time axis.
#pragma once

#include <cstddef>
#include <cstdio>

#include "plan/plan_run.h"

struct ReportOptions {
  const char* path;         // the input file as given, or null
  double rate;              // busy-wait iterations a second
  const char* rate_note;    // how the rate was found
  bool characters;          // a row per character of the copy cycle
  const char* rate_spread;  // a line on how steady a measured rate was, or null
};

// Writes seconds into out in a readable unit: us, ms, s, min, h, days, years,
// and beyond a thousand years as a power of ten ("2.4 x 10^4 years").
void format_duration(double seconds, char* out, std::size_t size);

// Writes n in decimal; a number longer than size - 1 digits is cut short.
void format_count(WideCount n, char* out, std::size_t size);

// Writes the bytes with the newline, the zero byte, quotes, backslashes and
// other unprintable bytes escaped, between double quotes. A text that does
// not fit ends at the last whole escape that does (without its closing
// quote).
void format_text(const char* bytes, std::size_t count, char* out, std::size_t size);

// The same escaped text, of any length, straight to out.
void print_text(std::FILE* out, const char* bytes, std::size_t count);

void print_plan(std::FILE* out, const RunPlan& plan, const ReportOptions& options);
