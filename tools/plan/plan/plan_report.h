// The plan printed for people: stages in order, times at a chosen busy-wait
// rate, and a log-scale time axis.
#pragma once

#include <cstddef>
#include <cstdio>

#include "format/format.h"
#include "plan/measure_rate.h"
#include "plan/plan_run.h"

// A busy-wait rate as the report states it: the rate, where it comes from,
// and how it was found in words.
struct ReportRate : SourcedRate {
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

void print_plan(std::FILE* out, const RunPlan& plan, const ReportOptions& options);

// The lengths of time a reader knows by name, shortest first: the marks of
// a time axis, the report's and the picture's, each taking those its axis
// reaches.
struct NamedTime {
  double seconds;
  const char* label;
};
inline constexpr NamedTime named_times[] = {{1, "1 s"},
                                            {minute, "1 min"},
                                            {hour, "1 h"},
                                            {day, "1 day"},
                                            {year, "1 year"},
                                            {100 * year, "100 years"},
                                            {1e4 * year, "10^4 years"},
                                            {1e6 * year, "10^6 years"},
                                            {1e8 * year, "10^8 years"}};
