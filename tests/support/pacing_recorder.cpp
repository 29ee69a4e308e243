#include "pacing_recorder.h"

#include <unistd.h>

#include "common/common.h"

namespace {

std::vector<PaceCall>& log() {
  static std::vector<PaceCall> calls;
  return calls;
}

void record(Pace kind, std::uint64_t n) {
  log().push_back({kind, n, static_cast<long long>(lseek(STDOUT_FILENO, 0, SEEK_CUR))});
}

}  // namespace

const std::vector<PaceCall>& pace_calls() { return log(); }
void clear_pace_calls() { log().clear(); }

void spin_wait(std::uint64_t n) { record(Pace::spin, n); }
void sleep_us(std::uint64_t n) { record(Pace::sleep, n); }
std::uint64_t spin_wait_ticks() { return 0; }
