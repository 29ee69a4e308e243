// A recording double for spin_wait and sleep_us, linked into the tests in
// place of the real pacing library: nothing waits, and every call is kept.
#pragma once

#include <cstdint>
#include <vector>

enum class Pace { spin, sleep };

struct PaceCall {
  Pace kind;
  std::uint64_t n;
  // How many bytes had reached file descriptor 1 when the call was made (the
  // descriptor's file offset), or -1 when descriptor 1 cannot tell.
  long long stdout_bytes;

  bool operator==(const PaceCall&) const = default;
};

// Every call since the last clear_pace_calls, in order.
const std::vector<PaceCall>& pace_calls();
void clear_pace_calls();
