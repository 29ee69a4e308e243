#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "common/common.h"

namespace {

// POSIX allows usleep to refuse a second or more, and a signal may end it
// early, so the wait runs against a monotonic deadline in pieces below a
// second until the deadline has passed.
constexpr std::uint64_t largest_piece_us = 999999;
constexpr std::uint64_t us_per_s = 1000000;

std::uint64_t now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * us_per_s +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

void sleep_us(std::uint64_t n) {
  if (n == 0) {
    return;
  }
  // A deadline beyond the clock's range is as good as never.
  const std::uint64_t start = now_us();
  const std::uint64_t deadline = n > UINT64_MAX - start ? UINT64_MAX : start + n;
  for (std::uint64_t now = now_us(); now < deadline; now = now_us()) {
    const std::uint64_t left = deadline - now;
    const std::uint64_t piece = left < largest_piece_us ? left : largest_piece_us;
    usleep(static_cast<useconds_t>(piece));
  }
}
