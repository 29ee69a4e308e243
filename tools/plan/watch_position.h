// Where a running program stands on its road (watch_road.h), from what can be
// read of it from outside: how many busy-wait iterations it has run, how many
// writes it has made, its scheduler state and its times. Everything here is a
// pure function of its arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plan/watch_road.h"

// What is known of the process at one moment.
struct Observation {
  WideCount counter;  // busy-wait iterations run since the process started
  // Write calls it has made (the kernel's syscw), or -1 when unknown. Only a
  // place where the counter stands still needs it: between a slice's last
  // iteration and its sleep, the slice is written or not yet.
  std::int64_t writes;
  char state;  // the state letter of /proc/PID/stat: R, S, D, T, t, ...
  // Seconds since the process started that it spent neither on a CPU nor
  // waiting for one: its sleeps, and any time it was stopped. NaN: unknown.
  double off_cpu_seconds;
};

struct Position {
  std::size_t step;  // index into road.steps
  // The last step the process may be in: the counter cannot tell apart the
  // XOR waits of copy characters that have no busy waits between them. Equal
  // to step elsewhere.
  std::size_t last_step;
  WideCount cycle;  // copy loop: the cycle (0 is the first) the step is in
  // A busy wait: iterations done of its n. A sleep: microseconds done of its
  // n, when sleep_known.
  std::uint64_t done;
  bool sleep_known;
  // The counter is past every wait of the road: a reduction that never ends
  // has gone beyond the passes the plan played.
  bool beyond;
};

// Returns: where on the road a process with this observation is. A counter
// inside a busy wait (past its first iteration) is exact. A counter that
// stands between two busy waits places the process in one of the steps
// there: a write the write count says is under way, else, unless it is
// running, the sleep its time off the CPU points at, else, when it is
// running, the XOR waits there, else the start of the next busy wait (a
// spin_wait(0) is passed over: it adds nothing and takes no time).
Position locate(const Road& road, const Observation& seen);

// The counter word wraps at 2^64 (after some 250 years of waits here).
// Returns: the count word + m x 2^64 nearest to expected, the count its CPU
// time gives at a known rate. expected need only be within 2^63 of the true
// count; a NaN or a negative expectation leaves the word as it is.
WideCount unwrap_counter(std::uint64_t word, double expected);

// When the counter cannot be read: the count estimated from the process's CPU
// time at a rate measured elsewhere, kept within what its other figures
// allow. A process that has slept past the start of a sleep has reached it,
// and one that has not slept enough to end a sleep has not passed it (its
// time off the CPU, within a tolerance, so a stop makes the estimate run
// ahead); a known write count keeps it between that slice and the next; a
// sleeping process is at a sleep.
WideCount estimate_counter(const Road& road, double cpu_seconds, double rate,
                           const Observation& seen);

// A point of the road: what was slept and spun to reach it.
struct RoadPoint {
  std::uint64_t slept_us;
  WideCount spun;
};

// Returns: the point where the step begins (the first cycle's, for the copy
// loop).
RoadPoint step_start(const Road& road, std::size_t step);

// Returns: the point the process has reached at a position with the given
// counter; the current sleep counts as done only as far as it is known.
RoadPoint reached(const Road& road, const Position& at, WideCount counter);

// Returns: the seconds from now until target, the sleeps still to do plus the
// iterations still to run at rate; negative when target is passed.
double seconds_until(const RoadPoint& now, const RoadPoint& target, double rate);
