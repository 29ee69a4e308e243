#include "run/banner.h"

#include <cstddef>
#include <cstdio>

#include "common/pacing.h"
#include "run/run_schedule.h"

namespace {

// The constants come from run_schedule.h, which the run's fingerprint reads
// too.
using run_schedule::banner_slices;
using run_schedule::slice_pause_us;

}  // namespace

void write_banner() {
  constexpr std::size_t count = run_schedule::banner_slice_count;
  sleep_us(slice_pause_us);
  for (std::size_t k = 0; k < count; ++k) {
    const BannerSlice& slice = banner_slices[k];
    for (std::uint8_t j = 0; j < slice.wait_count; ++j) {
      spin_wait(slice.waits[j]);
    }
    // One fwrite of four one-byte elements from the value's own image, then a
    // flush, so each slice is visible before the next slice's waits begin.
    std::fwrite(&slice.value, 1, 4, stdout);
    std::fflush(stdout);
    if (k + 1 < count) {
      sleep_us(slice_pause_us);
    }
  }
}
