// Where a running program stands on its road (watch_road.h), from what can be
// read of it from outside: how many busy-wait iterations it has run, how many
// writes it has made, its scheduler state and its times. Everything here is a
// pure function of its arguments.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "plan/plan_run.h"
#include "plan/run_road.h"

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
  // The first step the process may be in: an estimate that cannot tell
  // several places apart spans first_step to last_step, step among them.
  // Equal to step elsewhere.
  std::size_t first_step;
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
inline constexpr double counter_wrap = 18446744073709551616.0;  // 2^64
static_assert(counter_wrap == static_cast<double>(WideCount{1} << 64));
// Returns: the count word + m x 2^64 nearest to expected, the count its CPU
// time gives at a known rate. expected need only be within 2^63 of the true
// count; a NaN or a negative expectation leaves the word as it is.
WideCount unwrap_counter(std::uint64_t word, double expected);

// When the counter cannot be read, the count is estimated from the process's
// CPU time at a rate measured elsewhere (this tool's own spin_wait, or
// --rate). That rate is taken to be within estimate_rate_tolerance of the
// process's own, and up to estimate_cpu_allowance_s of its CPU time to have
// gone elsewhere than busy waits (start-up, writes, sleep calls): the count
// lies between (CPU time - allowance) x rate x (1 - tolerance) and CPU time x
// rate x (1 + tolerance), and is never placed beyond that, unless its write
// count proves it has got further.
inline constexpr double estimate_rate_tolerance = 0.15;
inline constexpr double estimate_cpu_allowance_s = 0.02;

struct Estimate {
  WideCount counter;  // the most likely count
  Position position;  // at that count; first_step to last_step: every step allowed
};

// Returns: the places the process may be in, from its CPU time at rate and
// from its other figures, and the likeliest of them. Its time off the CPU
// cannot be less than what it has slept, so it has not passed a sleep it has
// not had the time to finish; but a stop counts off the CPU too, so that it
// has slept as much as that time says makes a place only the likeliest,
// never the only one, and says nothing while it is stopped (state T). A known
// write count keeps it between that slice and the next; a sleeping process
// (S, D) is at a sleep, a running one (R) in a busy wait or a write. The
// count is CPU time x rate moved into the likeliest place.
//
// elapsed_seconds, the time since it started, rules out every place the
// sleeps before it put later than that (late_place_allowance_s allowed);
// NaN rules out none.
Estimate estimate_position(const Road& road, double cpu_seconds, double rate,
                           const Observation& seen, double elapsed_seconds = NAN);

// No place is reached sooner after the start than the sleeps before it
// take (its busy waits taken to need no time: a sleep is never cut short).
// The time since the start comes from a start kept in 10 ms ticks, so that a
// place this much later than it says is still allowed.
inline constexpr double late_place_allowance_s = 0.05;

// Returns: the position without the places after its step (to last_step)
// that the process cannot have reached in elapsed_seconds since it started.
// Its step stays: the counter, or the likeliest place, says it is there.
Position without_late_places(const Road& road, const Position& at, double elapsed_seconds);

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
