// quillobrantix-plan --pid PID [--watch[=SECONDS]]: where a running program
// stands now, read from outside.
#pragma once

#include <cstdint>

#include "format/replace_file.h"

struct WatchOptions {
  int pid;
  bool watch;
  double interval;                  // seconds between samples
  double rate;                      // --rate, or 0
  std::uint64_t count;              // samples after which the watch ends; 0: no end
  bool json;                        // JSON instead of the report (and of a watch's lines)
  const char* svg;                  // the plan drawn into this file, the process marked; or null
  const ReplaceTarget* svg_target;  // where that file is written, as judged
};

// Reports on the process once, or every interval until it ends, count
// samples have been shown, or SIGINT (Ctrl-C) ends the watch. Errors go to
// standard error as one line.
// Returns: the exit status: 0 when reported (a watch whose process ended
// included), 1 when the process does not exist, has ended or is ending, is
// not a quillobrantix run, or the busy-wait rate it needs cannot be
// measured, or when a write of the watch failed: then write_errno holds its
// reason, for the caller to say.
int watch_process(const WatchOptions& options, int& write_errno);
