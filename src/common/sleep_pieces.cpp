#include "common/sleep_pieces.h"

#include <algorithm>

namespace {

constexpr std::uint64_t ns_per_us = 1000;

// Returns: start + n microseconds in nanoseconds, or UINT64_MAX when that lies
// beyond the range of a reading.
std::uint64_t deadline_ns(std::uint64_t start, std::uint64_t n) {
  const std::uint64_t room_us = (UINT64_MAX - start) / ns_per_us;
  return n > room_us ? UINT64_MAX : start + n * ns_per_us;
}

// Returns: ns rounded up to whole microseconds.
std::uint64_t ceil_us(std::uint64_t ns) { return ns / ns_per_us + (ns % ns_per_us != 0 ? 1 : 0); }

}  // namespace

void sleep_in_pieces(std::uint64_t n, const SleepPlatform& platform) {
  if (n <= largest_sleep_piece_us) {
    platform.sleep_piece_us(static_cast<std::uint32_t>(n));
    return;
  }
  std::uint64_t last = 0;
  bool clocked = platform.read_clock_ns(last);
  const std::uint64_t deadline = clocked ? deadline_ns(last, n) : 0;
  for (std::uint64_t left_us = n; left_us > 0;) {
    const std::uint64_t piece = std::min(left_us, largest_sleep_piece_us);
    const bool undisturbed = platform.sleep_piece_us(static_cast<std::uint32_t>(piece));
    std::uint64_t now = 0;
    // An undisturbed usleep(p) has taken at least p microseconds, so a clock
    // that shows less across it is wrong: standing still, creeping or running
    // slow, it would keep the deadline away for ever or put it off. A piece
    // that a signal ended may really have taken no measurable time, but no
    // piece lets the clock run backwards.
    clocked = clocked && platform.read_clock_ns(now) && now >= last &&
              (!undisturbed || now - last >= piece * ns_per_us);
    if (clocked) {
      last = now;
      left_us = now >= deadline ? 0 : ceil_us(deadline - now);
    } else {
      // Without a clock each piece counts as slept in full; once the clock
      // has been found wanting it is not trusted again within this sleep.
      left_us -= piece;
    }
  }
}
