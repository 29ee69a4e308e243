#include "plan/plan_pacing.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "common/pacing.h"

namespace {

PaceRecorder* recorder = nullptr;

std::int64_t output_bytes(const PaceRecorder& r) {
  int waiting = 0;
  if (r.output_fd < 0 || ioctl(r.output_fd, FIONREAD, &waiting) != 0) {
    return -1;
  }
  return waiting;
}

bool block_filled(const PaceRecorder& r) {
  if (r.block == nullptr) {
    return false;
  }
  for (const std::uint64_t word : r.block->w) {
    if (word != 0) {
      return true;
    }
  }
  return false;
}

void record(PaceKind kind, std::uint64_t n, std::int32_t code) {
  if (recorder == nullptr) {
    return;
  }
  PaceRecorder& r = *recorder;
  const bool filled = block_filled(r);
  if (kind == PaceKind::sleep && filled && ++r.passes_begun > pass_limit && r.guard_status != 0) {
    // The process that plays the run ends here, inside converge_block's
    // sleep: nothing of the run's frames is left or unwound, and what the
    // run wrote before is in the pipe.
    std::fflush(stdout);
    _exit(r.guard_status);
  }
  if (r.log.count == pace_log_capacity) {
    r.log.overflowed = true;
    return;
  }
  r.log.events[r.log.count++] = {kind, filled, code, n, output_bytes(r)};
}

}  // namespace

void record_pacing_into(PaceRecorder* r) { recorder = r; }

void spin_wait(std::uint64_t n) { record(PaceKind::spin, n, 0); }
void sleep_us(std::uint64_t n) { record(PaceKind::sleep, n, 0); }
void xor_wait(volatile std::uint64_t&, std::uint32_t n, std::int32_t c) {
  record(PaceKind::xor_wait, n, c);
}
