// What quillobrantix-plan --pid --json prints: the facts of the report of one
// sample as one JSON object, and the objects that open and end a watch, one
// a line, under the field names of docs/json.md.
#pragma once

#include <cstdio>

#include "plan/run_road.h"
#include "watch/watch_report.h"

// One sample as an object on one line. kind is "process" for --pid alone,
// "sample" for each sample of a watch, whose interval_s it carries too.
void print_process_json(std::FILE* out, const Road& road, const WatchView& view, const char* kind,
                        double interval_s);

// The first line of a watch: the process and the interval.
void print_watch_json_start(std::FILE* out, int pid, double interval_s);

// The last line of a watch: the process has ended (or is ending), or the
// watch was ended and the process goes on.
void print_watch_json_end(std::FILE* out, int pid, bool ended);
