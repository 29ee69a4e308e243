// The plan printed for people: stages in order, times at a chosen busy-wait
// rate, and a log-scale time axis.
#pragma once

#include <cstddef>
#include <cstdio>

#include "plan/plan_run.h"

// A busy-wait rate and how it was found.
struct ReportRate {
  double rate;         // iterations a second
  const char* note;    // how it was found
  const char* spread;  // a line on how steady a measured rate was, or null
};

struct ReportOptions {
  const char* path;  // the input file as given, or null
  // spin_wait's rate, for every busy wait but the copy loop's XOR waits,
  // which run at xor_wait's.
  ReportRate spin;
  ReportRate xor_wait;
  bool characters;  // a row per character of the copy cycle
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
