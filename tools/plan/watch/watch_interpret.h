// What one sample of a process says: its times, its place on the road, and
// the rate and the share of a CPU its forecast is made at. A pure function of
// the road, the sample, the sample before it and a rate from elsewhere, so
// that every case is a row of a table.
#pragma once

#include "plan/run_road.h"
#include "proc/proc_reader.h"
#include "watch/watch_view.h"

enum class Reading : unsigned char {
  done,
  // The sample needs the reference rate, which is not known yet: measure it,
  // take a fresh sample and read that one.
  needs_reference_rate,
};

// No busy wait here runs faster than this (a few cycles an iteration at
// most 5 GHz, with a load and a store each), so the counter cannot have
// wrapped before 2^64 / 10^11 CPU seconds, some six years.
inline constexpr double fastest_rate = 1e11;

// Below this many iterations the process's own rate is mostly start-up.
inline constexpr WideCount own_rate_from = 10000000;

// Fills the sample's fields of view (state and times, output, counter,
// position, rate, share), not what comes from the process's files (io_errno,
// unread_why). tick_seconds: the length of a clock tick of /proc/PID/stat.
// before: the sample before, or null.
Reading interpret_sample(const Road& road, const ProcSample& now, const ProcSample* before,
                         const SourcedRate& reference, double tick_seconds, WatchView& view);
