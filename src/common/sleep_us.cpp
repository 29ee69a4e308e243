/*
 * Binds the piecewise sleep to the monotonic clock and usleep.
 */
#include <unistd.h>

#include <cstdint>

#include "common/monotonic_clock.h"
#include "common/pacing.h"
#include "common/sleep_pieces.h"

namespace {

// A usleep cut short by a signal gives false.
bool sleep_piece(std::uint32_t us) { return usleep(static_cast<useconds_t>(us)) == 0; }

constexpr SleepPlatform system_platform{&read_monotonic_ns, &sleep_piece};

}  // namespace

void sleep_us(std::uint64_t n) { sleep_in_pieces(n, system_platform); }
