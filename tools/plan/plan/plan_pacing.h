// Pacing routines for the plan tool: spin_wait, xor_wait and sleep_us that
// record each call and return at once, so the program's own run code can be
// played through in a moment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/common.h"

using quillobrantix::WordBlock;

enum class PaceKind : std::uint8_t { spin, xor_wait, sleep };

struct PaceEvent {
  PaceKind kind;
  // Whether the watched message block held anything yet (see
  // PaceRecorder::block): it tells the reduction's calls from the run's earlier
  // ones.
  bool block_filled;
  std::int32_t code;  // the code XORed in, for an xor_wait
  std::uint64_t n;    // iterations, or microseconds for a sleep
  // Bytes that had reached the watched output at the call (see
  // PaceRecorder::output_fd), or -1 when none is watched.
  std::int64_t out_bytes;
};

// Far more than the run up to its copy loop can make before the guard below
// ends it: 2 sleeps, 43 banner calls and 65 passes of 3 calls.
inline constexpr std::size_t pace_log_capacity = 512;

struct PaceLog {
  PaceEvent events[pace_log_capacity];
  std::size_t count;
  bool overflowed;  // calls beyond the capacity were dropped
};

// A reduction still running when its 66th pass begins never ends: when its
// words start on the same side of w2 it ends within 65 passes.
inline constexpr std::uint32_t pass_limit = 65;

// What the counting routines record into, owned by whoever plays the run.
struct PaceRecorder {
  PaceLog log;
  // Watched during the calls: each sleep made while the block is not all
  // zero counts as the start of a reduction pass. The block must be all zero
  // until the reduction's text is placed into it. Null: no pass is counted.
  const WordBlock* block;
  std::uint32_t passes_begun;
  // The read end of a pipe that stands for descriptor 1: each call records
  // the bytes waiting in it. -1: none.
  int output_fd;
  // When pass 66 begins, the call ends the process with _exit(guard_status)
  // instead of returning, standard output flushed first; so the guarded run
  // must be played in a process of its own. 0: no guard.
  int guard_status;
};

// The counting routines keep their calls in *recorder from now on; null
// stops the recording. spin_wait, xor_wait and sleep_us have the program's
// signatures, with no room for a record, so this one pointer is all the
// state they keep.
void record_pacing_into(PaceRecorder* recorder);

// A recorder that records every call, watching no block and no output.
inline void reset_recorder(PaceRecorder& r) {
  r.log.count = 0;
  r.log.overflowed = false;
  r.block = nullptr;
  r.passes_begun = 0;
  r.output_fd = -1;
  r.guard_status = 0;
}
