#include "common/pacing.h"

namespace {
// Advanced once per iteration; being volatile, each load and store is an
// observable access the compiler must perform.
volatile std::uint64_t spin_scratch = 0;
}  // namespace

void spin_wait(std::uint64_t n) {
  for (std::uint64_t k = 0; k < n; ++k) {
    spin_scratch = spin_scratch + 1u;
  }
}

std::uint64_t spin_wait_ticks() { return spin_scratch; }
