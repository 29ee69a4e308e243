#include "pacing_recorder.h"

#include <unistd.h>

#include <cstdio>

#include "common/pacing.h"

namespace {

std::vector<PaceCall>& log() {
  static std::vector<PaceCall> calls;
  return calls;
}

std::size_t call_limit = 0;

void record(Pace kind, std::uint64_t n, std::int32_t code = 0) {
  if (call_limit != 0 && log().size() >= call_limit) {
    std::fflush(stdout);
    // The calls go to standard error, one a line, so that a death test can
    // check what the child did before it was ended, not only that it ran on.
    for (const PaceCall& c : log()) {
      std::fprintf(stderr, "%s%llu", pace_name(c.kind), static_cast<unsigned long long>(c.n));
      if (c.kind == Pace::xor_wait) std::fprintf(stderr, " ^ %d", static_cast<int>(c.code));
      std::fputc('\n', stderr);
    }
    std::fputs("pacing recorder: call limit reached, ending the process\n", stderr);
    _exit(pace_limit_exit_code);
  }
  log().push_back({kind, n, static_cast<long long>(lseek(STDOUT_FILENO, 0, SEEK_CUR)), code});
}

}  // namespace

const std::vector<PaceCall>& pace_calls() { return log(); }
void clear_pace_calls() { log().clear(); }

std::vector<Pause> recorded_pauses() {
  std::vector<Pause> pauses;
  for (const PaceCall& c : log()) {
    pauses.push_back({c.kind, c.n, c.code});
  }
  return pauses;
}
void set_pace_call_limit(std::size_t limit) { call_limit = limit; }

void spin_wait(std::uint64_t n) { record(Pace::spin, n); }
void sleep_us(std::uint64_t n) { record(Pace::sleep, n); }
void xor_wait(volatile std::uint64_t&, std::uint32_t n, std::int32_t c) {
  record(Pace::xor_wait, n, c);
}
