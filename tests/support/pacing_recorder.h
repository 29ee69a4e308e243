// A recording double for spin_wait, xor_wait and sleep_us, linked into the
// tests in place of the real pacing library: nothing waits, and every call is
// kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

enum class Pace { spin, xor_wait, sleep };

struct PaceCall {
  Pace kind;
  std::uint64_t n;
  // How many bytes had reached file descriptor 1 when the call was made (the
  // descriptor's file offset), or -1 when descriptor 1 cannot tell.
  long long stdout_bytes;
  // The code XORed in, for an xor_wait; 0 otherwise.
  std::int32_t code = 0;

  bool operator==(const PaceCall&) const = default;
};

inline const char* pace_name(Pace kind) {
  return kind == Pace::spin ? "spin " : kind == Pace::sleep ? "sleep " : "xor_wait ";
}

// Lets test failures show calls as "spin 13969 @4" or "xor_wait 99999999 ^ 65 @72".
inline void PrintTo(const PaceCall& c, std::ostream* os) {
  *os << pace_name(c.kind) << c.n;
  if (c.kind == Pace::xor_wait) *os << " ^ " << c.code;
  *os << " @" << c.stdout_bytes;
}

// Every call since the last clear_pace_calls, in order.
const std::vector<PaceCall>& pace_calls();
void clear_pace_calls();

// The same calls by kind, length and code only, for tests that do not watch
// descriptor 1.
struct Pause {
  Pace kind;
  std::uint64_t n;
  std::int32_t code = 0;

  bool operator==(const Pause&) const = default;
};
std::vector<Pause> recorded_pauses();

inline void PrintTo(const Pause& p, std::ostream* os) {
  *os << pace_name(p.kind) << p.n;
  if (p.kind == Pace::xor_wait) *os << " ^ " << p.code;
}

// Routines that never return (the copy loop, a reduction that does not
// converge) are observed in a child process: once the log holds `limit`
// calls, the next call flushes standard output and ends the process with
// pace_limit_exit_code. 0 means no limit.
inline constexpr int pace_limit_exit_code = 42;
void set_pace_call_limit(std::size_t limit);
