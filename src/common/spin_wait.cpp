#include "common/pacing.h"
#include "common/spin_count_section.h"

// The plan tool's copy (see common/pacing.h) keeps its counter in a section
// it names here: the counter's section is what marks a build of the program
// (see tools/plan/elf/elf_reader.h), and that tool is none.
#ifndef QUILL_SPIN_SCRATCH_SECTION
#define QUILL_SPIN_SCRATCH_SECTION QUILL_SPIN_COUNT_SECTION
#endif

QUILL_PACING_BEGIN

namespace {
// Advanced once per iteration; being volatile, each load and store is an
// observable access the compiler must perform. So it counts every busy-wait
// iteration the process has run, which is what lets quillobrantix-plan --pid
// place a running program on its road from outside. The word sits alone in a
// section named after it, so that the section headers, which strip leaves in
// place, still lead to it in an installed program without symbols.
__attribute__((section(QUILL_SPIN_SCRATCH_SECTION))) volatile std::uint64_t spin_scratch = 0;
}  // namespace

// At the start of a 64-byte block. Where the loop falls within such blocks
// decides its speed on some processors (g++'s loop straddling two of them
// ran at half speed on the machine this was measured on), and the plan tool
// times its own copy of this function to forecast the program's waits: with
// both copies aligned alike, the copy runs at the program's speed.
[[gnu::aligned(64)]] void spin_wait(std::uint64_t n) {
  for (std::uint64_t k = 0; k < n; ++k) {
    spin_scratch = spin_scratch + 1u;
  }
}

std::uint64_t spin_wait_ticks() { return spin_scratch; }

QUILL_PACING_END
