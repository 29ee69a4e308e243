#include "common/pacing.h"

namespace {
// Advanced once per iteration; being volatile, each load and store is an
// observable access the compiler must perform. So it counts every busy-wait
// iteration the process has run, which is what lets quillobrantix-plan --pid
// place a running program on its road from outside. The word sits alone in a
// section named after it, so that the section headers, which strip leaves in
// place, still lead to it in an installed program without symbols.
__attribute__((section("quill_spin_count"))) volatile std::uint64_t spin_scratch = 0;
}  // namespace

void spin_wait(std::uint64_t n) {
  for (std::uint64_t k = 0; k < n; ++k) {
    spin_scratch = spin_scratch + 1u;
  }
}

std::uint64_t spin_wait_ticks() { return spin_scratch; }
