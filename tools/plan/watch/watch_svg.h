// The plan of a watched process's run drawn with the process marked on it.
#pragma once

#include "format/replace_file.h"
#include "plan/plan_run.h"
#include "watch/watch_report.h"

// Plays the run for the file the process will read (read_path: the path as
// this tool can open it, or null) and writes its picture in place of target, the
// process's place marked, times at the rate of the view's forecast.
// Returns: false, errno set, when the run's output could not be diverted or
// the file could not be written; diverted says which.
bool write_watch_svg(const ReplaceTarget& target, const Road& road, const WatchView& view,
                     const char* read_path, bool& diverted);
