// The plan as a picture: an SVG timeline of the run on a log time axis, from
// the opening sleep to the copy loop, every figure labelled so that it reads
// without the text report; with --pid, the process's place marked on it.
#pragma once

#include <cstdio>

#include "format/replace_file.h"
#include "plan/plan_report.h"
#include "plan/plan_run.h"
#include "plan/run_road.h"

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

// Returns: whether the picture may go to the file `name` (see
// judge_picture_target), with target set; when not, the reason is said on
// standard error. Called before the work that the picture shows, so that a
// refusal costs no wait.
bool accept_svg_target(const char* name, ReplaceTarget& target);

// Writes the picture in place of target (see replace_file). Returns: false,
// errno set, when it cannot be written; the target is then as it was.
bool write_plan_svg(const ReplaceTarget& target, const RunPlan& plan, const Road& road,
                    const ReportOptions& options, const SvgMark* mark);
