#include "plan/plan_pacing.h"

#include <sys/ioctl.h>

#include "common/pacing.h"

namespace {

PaceLog pace_record{};
const WordBlock* watched_block = nullptr;
std::jmp_buf* guard_exit = nullptr;
std::uint32_t passes_begun = 0;
int output_fd = -1;

std::int64_t output_bytes() {
  int waiting = 0;
  if (output_fd < 0 || ioctl(output_fd, FIONREAD, &waiting) != 0) {
    return -1;
  }
  return waiting;
}

bool block_filled() {
  if (watched_block == nullptr) {
    return false;
  }
  for (const std::uint64_t word : watched_block->w) {
    if (word != 0) {
      return true;
    }
  }
  return false;
}

void record(PaceKind kind, std::uint64_t n, std::int32_t code) {
  const bool filled = block_filled();
  if (kind == PaceKind::sleep && filled && ++passes_begun > pass_limit && guard_exit != nullptr) {
    // Leaving converge_block from inside its sleep is safe: the frames left
    // behind (converge_block, start_run, this one) hold only trivially
    // destructible locals. A child process would do as well, but then every
    // call would have to travel back through a pipe.
    std::longjmp(*guard_exit, 1);
  }
  if (pace_record.count == pace_log_capacity) {
    pace_record.overflowed = true;
    return;
  }
  pace_record.events[pace_record.count++] = {kind, filled, code, n, output_bytes()};
}

}  // namespace

const PaceLog& pace_log() { return pace_record; }

void clear_pace_log() {
  pace_record.count = 0;
  pace_record.overflowed = false;
}

void watch_output(int read_fd) { output_fd = read_fd; }

void watch_reduction(const WordBlock* block, std::jmp_buf* exit) {
  watched_block = block;
  guard_exit = exit;
  passes_begun = 0;
}

void spin_wait(std::uint64_t n) { record(PaceKind::spin, n, 0); }
void sleep_us(std::uint64_t n) { record(PaceKind::sleep, n, 0); }
void xor_wait(volatile std::uint64_t&, std::uint32_t n, std::int32_t c) {
  record(PaceKind::xor_wait, n, c);
}
