// How sleep_us divides a wait into usleep calls, with the clock and the sleep
// passed in so that a test can script both.
#pragma once

#include <cstdint>

// The two platform calls a sleep is made of.
struct SleepPlatform {
  // Reads a monotonic clock in nanoseconds into ns; false when it cannot be
  // read.
  bool (*read_clock_ns)(std::uint64_t& ns);
  // One usleep of us microseconds; us is always below one second. Returns:
  // whether it slept undisturbed (usleep returned 0).
  bool (*sleep_piece_us)(std::uint32_t us);
};

// The longest piece: POSIX lets usleep refuse a second or more.
inline constexpr std::uint64_t largest_sleep_piece_us = 999999;

// Sleeps for n microseconds. Below one second that is one sleep_piece_us(n)
// (0 included). From one second on it sleeps in pieces of at most 999999 us
// until a deadline n microseconds after the first clock reading has passed,
// the time left rounded up to whole microseconds, so the total is never short
// even when a signal ends a piece early. A deadline beyond the clock's range
// saturates. If the clock cannot be read, or a reading is behind the one
// before it, or it has moved less than a piece that slept undisturbed (which
// lasts at least what it asked for), the clock is not trusted for the rest of
// the sleep: the pieces are counted down from what was left instead, so the
// sleep still ends and is not stretched.
void sleep_in_pieces(std::uint64_t n, const SleepPlatform& platform);
