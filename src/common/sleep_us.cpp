#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "common/pacing.h"
#include "common/sleep_pieces.h"

namespace {

constexpr std::uint64_t ns_per_s = 1000000000;

// A reading that does not fit 64 bits of nanoseconds (some 584 years of
// uptime) counts as unreadable rather than wrapping.
bool read_monotonic_ns(std::uint64_t& ns) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0 || ts.tv_sec < 0 || ts.tv_nsec < 0 ||
      static_cast<std::uint64_t>(ts.tv_sec) >= UINT64_MAX / ns_per_s) {
    return false;
  }
  ns = static_cast<std::uint64_t>(ts.tv_sec) * ns_per_s + static_cast<std::uint64_t>(ts.tv_nsec);
  return true;
}

bool sleep_piece(std::uint32_t us) { return usleep(static_cast<useconds_t>(us)) == 0; }

constexpr SleepPlatform system_platform{&read_monotonic_ns, &sleep_piece};

}  // namespace

void sleep_us(std::uint64_t n) { sleep_in_pieces(n, system_platform); }
