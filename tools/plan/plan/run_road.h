// The road of one run as a flat list of steps: every sleep, busy wait and
// write the program makes, in order, each with what was slept, spun and
// written before it. A running program is placed on this list from outside
// (see watch_position.h); the list itself comes from the run code played with
// the counting pacing routines, so it is the schedule the program runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "format/format.h"
#include "plan/plan_pacing.h"
#include "run/run_schedule.h"

struct RunPlan;

// Room for the banner's slices (the run writes 18).
inline constexpr std::size_t max_slices = 32;

enum class StepKind : std::uint8_t {
  sleep,     // n microseconds
  spin,      // spin_wait of n iterations: the counter advances by n
  write,     // a banner slice reaches descriptor 1 (one write call)
  line,      // the line, through puts (it may stay in the stream's buffer)
  input,     // the input file opened, read once and closed
  xor_wait,  // the copy loop's XOR wait of n iterations: the counter stands still
};

enum class Stage : std::uint8_t { opening_sleep, banner, long_sleep, reduction, line, copy_loop };

struct RoadStep {
  StepKind kind;
  Stage stage;
  std::uint64_t n;
  // Slept (us), spun (iterations) and written (write calls) before the step
  // begins; in the copy loop, counted from the start of the run through
  // the first cycle.
  std::uint64_t start_us;
  WideCount start_iterations;
  std::uint32_t writes_before;
  // Banner slice (1 to 18), reduction pass (1 to passes), or copy position
  // (0 to block_size - 1); 0 for the sleeps of the run sequence.
  std::uint32_t part;
  // Which of the part's busy waits (1-based) and how many it has; 0 for
  // steps that are no spin_wait.
  std::uint8_t wait;
  std::uint8_t wait_count;
  std::int32_t code;  // copy loop: the character's code
};

// The longest road: the opening sleep, each banner slice's sleep, waits and
// write, the long sleep, every pass the guard lets begin (a sleep and two
// waits), the line and the input, and the copy loop's cycle held twice (see
// Road), each character at most a spin, a spin, a sleep and the XOR wait.
inline constexpr std::size_t road_capacity = 640;
static_assert(road_capacity >=
              1 + run_schedule::banner_slice_count * (2 + std::size(BannerSlice{}.waits)) + 1 +
                  std::size_t{pass_limit} * 3 + 2 + 2 * run_schedule::block_size * 4);

struct Road {
  RoadStep steps[road_capacity];
  std::size_t count;
  // The banner's slices, their text, and the reduction's pass count.
  std::size_t slice_count;
  char slice_text[max_slices][4];
  std::uint32_t passes;
  bool reduction_ends;  // false: the road stops where the plan's guard did
  // Where stages begin: the long sleep (the banner has ended), the
  // reduction's first step, the line and the copy loop's first step. The
  // last two equal count when the reduction never ends.
  std::size_t banner_end;
  std::size_t reduction_first;
  std::size_t line_step;
  std::size_t copy_first;
  // The copy loop repeats one cycle for ever: its steps are held twice, from
  // copy_first, so that a place where the counter stands still across the
  // end of one cycle and the start of the next is one stretch of steps.
  std::size_t cycle_steps;
  std::uint64_t cycle_us;
  WideCount cycle_iterations;
};

// Builds the road from the calls a plan recorded (plan_run does, into the
// plan's own road): its banner, the reduction's every pass, and one cycle of
// the copy loop for the text as read then.
void road_from_plan(Road& road, const RunPlan& plan);

// Returns: the seconds that us microseconds of sleep and `iterations`
// busy-wait iterations at rate iterations a second take: from the process
// start, the time to a point the run reaches after them.
double seconds_at(std::uint64_t us, WideCount iterations, double rate);

// Builds the road from calls already recorded: the plan's calls up to the
// reduction (the opening sleep, the banner cut into slices where the output
// grew, the long sleep) with the output they wrote, the reduction's calls
// from its first sleep, and the copy loop's calls of one cycle (empty when
// the reduction never ends), with the line and the input the plan says.
void road_from_calls(Road& road, const RunPlan& plan, const PaceEvent* reduction,
                     std::size_t reduction_count, const PaceEvent* cycle, std::size_t cycle_count);

// Builds the road of a reduction alone, played from a block of its own: its
// steps from the start, with nothing before them.
void road_of_reduction(Road& road, const PaceEvent* events, std::size_t count);
