// The plan of a run: the program's own run code played through with the
// counting pacing routines, kept as exact sleeps and iteration counts per
// stage. Times in seconds follow only once a busy-wait rate is chosen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/common.h"
#include "format/format.h"
#include "plan/plan_pacing.h"
#include "plan/run_road.h"
#include "run/message_block.h"
#include "run/run_schedule.h"

// A stretch of the run: what was slept and spun before it began, and in it.
struct Span {
  std::uint64_t start_us;
  WideCount start_iterations;
  std::uint64_t sleep_us;
  WideCount iterations;
};

// Returns: the seconds from process start to the span's start, its length,
// or the seconds to its end, when busy waits run at rate iterations a second.
double start_seconds(const Span& s, double rate);
double length_seconds(const Span& s, double rate);
double end_seconds(const Span& s, double rate);

// Returns: the seconds n iterations take at rate, and us microseconds in
// seconds.
double iteration_seconds(WideCount n, double rate);
double seconds_of(std::uint64_t us);

inline constexpr std::size_t max_slice_waits = 4;

// One write of the banner and the pauses since the previous one; its bytes
// (at out_first in the run's output) arrive at the span's end.
struct PlanSlice {
  Span span;
  std::uint64_t waits[max_slice_waits];
  std::uint8_t wait_count;
  std::size_t out_first;
  std::size_t out_count;
};

struct ReductionPlan {
  Span span;
  std::int64_t start_words[3];  // w0, w1, w2 as the reduction found them
  std::uint32_t passes;         // passes begun (and recorded)
  bool ends;                    // false: pass 66 began, so it never ends
  std::uint64_t first_waits[2];
  std::uint8_t first_wait_count;
};

enum class InputOutcome : std::uint8_t {
  text,         // bytes were read (the text may still end early at a zero byte)
  empty_file,   // the read returned 0 bytes
  no_path,      // no FILE on the command line
  cannot_open,  // errno_value says why
  read_failed,  // errno_value says why (a directory, say)
  fifo,         // the program would wait for a writer: not read by the plan
  pipe,         // an anonymous pipe: open returns at once; not read by the plan
  would_wait,   // the read would wait for data (a terminal, say)
  not_reached,  // the reduction never ends, so the run never reads
};

struct InputPlan {
  InputOutcome outcome;
  int errno_value;
  std::size_t bytes_read;
  std::size_t length;  // bytes before the first zero byte
};

// The copy loop goes round the message block.
inline constexpr std::size_t cycle_length = run_schedule::block_size;

// One character of the copy loop, by block position.
struct CopyCharacter {
  std::int32_t code;
  Span span;  // start relative to the cycle's start
  std::uint64_t spin_iterations;
  std::uint64_t xor_iterations;
};

// A character of the copy loop makes at most 4 calls: spin, spin, sleep and
// the XOR wait.
inline constexpr std::size_t cycle_calls_capacity = cycle_length * 4;

struct CopyPlan {
  bool reached;
  // The calls of the first cycle, in order.
  PaceEvent calls[cycle_calls_capacity];
  std::size_t call_count;
  CopyCharacter characters[cycle_length];
  Span cycle;  // the first cycle; every later one is the same
  std::uint64_t spin_iterations;
  std::uint64_t xor_iterations;
};

// Returns: the seconds a character of the copy loop, or one cycle, lasts when
// spin_wait runs at rate and the XOR wait at xor_rate iterations a second.
double copy_seconds(const CopyCharacter& ch, double rate, double xor_rate);
double cycle_seconds(const CopyPlan& copy, double rate, double xor_rate);

struct RunPlan {
  Span opening;
  PlanSlice slices[max_slices];
  std::size_t slice_count;
  Span banner;  // its own first sleep to the last slice
  Span long_sleep;
  ReductionPlan reduction;
  // What the run wrote to standard output: the banner, then the line and its
  // newline (written when the reduction ends).
  char output[256];
  std::size_t output_length;
  std::size_t banner_bytes;  // the banner's length: the line begins there
  std::size_t line_length;   // without the newline
  InputPlan input;
  CopyPlan copy;
  bool log_overflowed;  // the run made more calls than the log holds
  // Every call the run made up to its copy loop, in order; the reduction's
  // from reduction_first on (its first sleep), to the end of the log.
  PaceLog calls;
  std::size_t reduction_first;
  // The same calls step by step, as the watch places a process on them and
  // the picture draws the passes.
  Road road;
};

// Plays `quillobrantix path` (no argument when path is null) up to its copy
// loop and then one cycle of the loop, with standard output diverted into a
// pipe so that nothing of the run's own output shows, and builds the road
// from the calls. The run up to the copy loop is played in a child process,
// which hands its calls back through a shared mapping and is ended by the
// guard should its reduction not end. The input is read once, by
// plan_input, never by the run.
// Returns: false, errno set, when standard output could not be diverted or
// the child could not be started or ended otherwise than by itself or the
// guard.
bool plan_run(RunPlan& plan, const char* path);

// Reads the input as the program would, once: open read-only, one read of at
// most 256 bytes into text, a zero byte after them. Unlike the program it
// never waits: a FIFO is not opened at all (opening it would release a writer
// waiting for the program), nor is an anonymous pipe (its bytes are the
// program's), and the read does not block (O_NONBLOCK), so a
// read that would wait is reported instead. Any case without bytes leaves an
// empty text.
void plan_input(InputPlan& plan, char (&text)[text_capacity + 1], const char* path);

// The reduction alone, from the block start, played in a child process under
// the same guard against a reduction that never ends. Returns: false, errno
// set, when the child could not be played (plan is then left empty).
bool plan_reduction(ReductionPlan& plan, const WordBlock& start);
