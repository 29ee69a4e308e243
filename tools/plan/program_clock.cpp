// The real clock and the program's own busy wait, for the executable only:
// tests of the measurement script both.
#include "common/monotonic_clock.h"
#include "plan/measure_rate.h"

// src/common/spin_wait.cpp's spin_wait under another name (see
// CMakeLists.txt).
void program_spin_wait(std::uint64_t n);

RateClock program_rate_clock() { return {&read_monotonic_ns, &program_spin_wait}; }
