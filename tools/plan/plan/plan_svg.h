// The plan as a picture: an SVG timeline of the run on a log time axis, from
// the opening sleep to the copy loop, every figure labelled so that it reads
// without the text report; the watch marks a process's place over it.
#pragma once

#include <cstdio>

#include "format/replace_file.h"
#include "plan/plan_report.h"
#include "plan/plan_run.h"

// The picture's time axis, log scale: 10^lo to 10^hi seconds from the
// process start.
struct SvgAxis {
  int lo;
  int hi;
};

// The height of the time axis, on which a mark stands.
inline constexpr double svg_axis_y = 500;

// Returns: the x coordinate of a time on the axis (the axis's ends for a
// time beyond them).
double svg_x(const SvgAxis& axis, double seconds);

// Writes a text element, its content escaped for XML.
void svg_text(std::FILE* out, double x, double y, const char* cls, const char* content,
              const char* anchor = "start");

// What a caller draws over the plan, last, on the plan's axis (the watch:
// its process's place).
struct SvgOverlay {
  void (*draw)(std::FILE* out, const SvgAxis& axis, const void* context);
  const void* context;
};

// Writes the picture, the reduction's passes one by one from the plan's
// road; overlay is null for a plan alone.
void print_plan_svg(std::FILE* out, const RunPlan& plan, const ReportOptions& options,
                    const SvgOverlay* overlay);

// Returns: whether the picture may go to the file `name` (see
// judge_picture_target), with target set; when not, the reason is said on
// standard error. Called before the work that the picture shows, so that a
// refusal costs no wait.
bool accept_svg_target(const char* name, ReplaceTarget& target);

// Writes the picture in place of target (see replace_file). Returns: false,
// errno set, when it cannot be written; the target is then as it was.
bool write_plan_svg(const ReplaceTarget& target, const RunPlan& plan, const ReportOptions& options,
                    const SvgOverlay* overlay);
