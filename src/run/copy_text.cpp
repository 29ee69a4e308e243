#include <cstring>

#include "common/pacing.h"
#include "run/run_program.h"
#include "run/run_schedule.h"

namespace {

// The constants come from run_schedule.h, which the run's fingerprint reads
// too.
using run_schedule::block_size;
using run_schedule::pause_base;
using run_schedule::pause_lead_in;
using run_schedule::pause_per_code;
using run_schedule::quiet_code;
using run_schedule::xor_wait_iterations;

}  // namespace

std::uint32_t copy_step(std::uint32_t i, volatile std::uint64_t& scratch, WordBlock& block,
                        const char* text) {
  // Measured afresh for every character, although the text never changes.
  const std::size_t length = std::strlen(text);
  // The byte as a signed 8-bit value: bytes 128..255 are negative and never
  // pause. (Plain char may be unsigned elsewhere, so the conversion is spelt.)
  const std::int32_t c =
      i < length ? static_cast<std::int8_t>(static_cast<unsigned char>(text[i])) : 0;

  if (c - quiet_code > 0) {
    spin_wait(pause_lead_in);
    const std::uint64_t n =
        static_cast<std::uint64_t>(c - quiet_code) * pause_per_code + pause_base;
    spin_wait(n);
    sleep_us(n);
  }
  xor_wait(scratch, xor_wait_iterations, c);

  quillobrantix::set_block_byte(block, i, static_cast<std::uint8_t>(c));
  return (i + 1) % block_size;
}

void copy_text_forever(WordBlock& block, const char* text) {
  // A volatile object in its own right, not a volatile member of a local
  // record: g++ 12 was seen to keep such a record in registers and drop every
  // access to its volatile member once the loop was inlined here.
  volatile std::uint64_t scratch = 0;
  for (std::uint32_t i = 0;;) {
    i = copy_step(i, scratch, block, text);
  }
}
