// The plan as a picture: an SVG timeline of the run on a log time axis, from
// the opening sleep to the copy loop, every figure labelled so that it reads
// without the text report; with --pid, the process's place marked on it.
#pragma once

#include <cstdio>

#include "plan/plan_report.h"
#include "plan/plan_run.h"
#include "watch/watch_road.h"

// Where a watched process stands, for the picture.
struct SvgMark {
  int pid;
  bool placed;        // false: its place is not known (another run, say)
  double seconds;     // from its start at the plan's rate: what it has slept and spun
  const char* where;  // its place in words, as the report's Now line says it
};

// Writes the picture. road gives the reduction's passes one by one (the plan
// keeps only their sums); mark is null for a plan alone.
void print_plan_svg(std::FILE* out, const RunPlan& plan, const Road& road,
                    const ReportOptions& options, const SvgMark* mark);

// Writes the picture into the file at path, made anew. Returns: false, errno
// set, when it cannot be opened, written or closed.
bool write_plan_svg(const char* path, const RunPlan& plan, const Road& road,
                    const ReportOptions& options, const SvgMark* mark);
