// Pacing routines for the plan tool: spin_wait, xor_wait and sleep_us that
// record each call and return at once, so the program's own run code can be
// played through in a moment.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "common/common.h"

enum class PaceKind : std::uint8_t { spin, xor_wait, sleep };

struct PaceEvent {
  PaceKind kind;
  // Whether the watched message block held anything yet (see
  // watch_reduction): it tells the reduction's calls from the run's earlier
  // ones.
  bool block_filled;
  std::int32_t code;  // the code XORed in, for an xor_wait
  std::uint64_t n;    // iterations, or microseconds for a sleep
  // Bytes that had reached the watched output at the call (see
  // watch_output), or -1 when none is watched.
  std::int64_t out_bytes;
};

// Far more than the run up to its copy loop can make before the guard below
// leaves it: 2 sleeps, 43 banner calls and 65 passes of 3 calls.
inline constexpr std::size_t pace_log_capacity = 512;

struct PaceLog {
  PaceEvent events[pace_log_capacity];
  std::size_t count;
  bool overflowed;  // calls beyond the capacity were dropped
};

// A reduction still running when its 66th pass begins never ends: when its
// words start on the same side of w2 it ends within 65 passes.
inline constexpr std::uint32_t pass_limit = 65;

// The calls recorded since the last clear_pace_log.
const PaceLog& pace_log();
void clear_pace_log();

// Watches the read end of a pipe that stands for descriptor 1: each call
// records the bytes waiting in it. -1 stops the watch.
void watch_output(int read_fd);

// Watches block during the calls that follow: each sleep made while the block
// is not all zero counts as the start of a reduction pass, and when pass 66
// begins the call leaves through std::longjmp(*exit, 1) instead of returning.
// The block must be all zero until the reduction's text is placed into it.
// A null block stops the watch.
void watch_reduction(const WordBlock* block, std::jmp_buf* exit);
