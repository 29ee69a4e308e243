// The monotonic clock in seconds, for tests that time what they start. It
// needs no library of its own, so that tests linked with the real pacing
// routines (not the recording double) can use it too.
#pragma once

#include <time.h>

inline double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
