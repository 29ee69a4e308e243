// quillobrantix-plan --pid PID [--watch[=SECONDS]]: where a running program
// stands now, read from outside.
#pragma once

#include "format/replace_file.h"
#include "plan/plan_options.h"

// Reports on the process once, or every interval until it ends, count
// samples have been shown, or SIGINT (Ctrl-C) ends the watch; --svg draws
// the plan into svg_target, as judged, with the process marked on it.
// Errors go to standard error as one line.
// Returns: the exit status: 0 when reported (a watch whose process ended
// included), 1 when the process does not exist, has ended or is ending, is
// not a quillobrantix run, or the busy-wait rate it needs cannot be
// measured, or when a write of the watch failed: then write_errno holds its
// reason, for the caller to say.
int watch_process(const PlanOptions& options, const ReplaceTarget& svg_target, int& write_errno);
