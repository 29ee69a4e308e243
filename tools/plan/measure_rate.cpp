#include "plan/measure_rate.h"

#include <time.h>

// src/common/spin_wait.cpp's spin_wait under another name (see
// CMakeLists.txt).
void program_spin_wait(std::uint64_t n);

namespace {

double now_s() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double time_spin(std::uint64_t n) {
  const double start = now_s();
  program_spin_wait(n);
  return now_s() - start;
}

}  // namespace

RateMeasurement measure_spin_rate() {
  // Grow the count until one call lasts 10 ms, then take the fastest of three
  // calls of about 30 ms each: a shared machine only ever slows a call down.
  std::uint64_t n = 1u << 16;
  while (time_spin(n) < 0.01 && n < (std::uint64_t{1} << 40)) {
    n *= 2;
  }
  n *= 3;
  double best = time_spin(n);
  for (int k = 0; k < 2; ++k) {
    const double t = time_spin(n);
    best = t < best ? t : best;
  }
  return {static_cast<double>(n) / best, n, best};
}
