// The plan of a watched process's run drawn with the process marked on it.
#pragma once

#include "format/replace_file.h"
#include "plan/plan_run.h"
#include "watch/watch_report.h"

// Writes the picture of the plan the watch played for the process's run in
// place of target, the process's place on the plan's road marked, times at
// the rate of the view's forecast. Returns: false, errno set, when the file
// could not be written.
bool write_watch_svg(const ReplaceTarget& target, const RunPlan& plan, const WatchView& view);
