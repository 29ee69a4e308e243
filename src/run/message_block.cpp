#include "run/message_block.h"

#include <cstdint>
#include <cstdio>

#include "common/pacing.h"
#include "run/run_schedule.h"

namespace {

// The constants come from run_schedule.h, which the run's fingerprint reads
// too.
using run_schedule::masks;
using run_schedule::pass_pause_us;
using run_schedule::stored_pieces;

constexpr std::int64_t as_signed(std::uint64_t v) { return static_cast<std::int64_t>(v); }
constexpr std::uint64_t as_unsigned(std::int64_t v) { return static_cast<std::uint64_t>(v); }

}  // namespace

void place_stored_text(WordBlock& b) {
  for (std::size_t k = 0; k < 4; ++k) {
    b.w[k] = std::uint64_t{stored_pieces[2 * k]} | (std::uint64_t{stored_pieces[2 * k + 1]} << 32);
  }
}

void converge_block(WordBlock& b) {
  // A loop, not recursion: the number of passes has no bound.
  for (;;) {
    sleep_us(pass_pause_us);
    const std::uint64_t a = b.w[0];
    const std::uint64_t bw = b.w[1];
    if (a != bw) {
      const std::uint64_t c = b.w[2];
      // Sums wrap on the unsigned words; the halving is the arithmetic shift
      // of the wrapped sum read as signed (which rounds towards minus infinity).
      const std::uint64_t s = a + c;
      spin_wait(s);
      b.w[0] = as_unsigned(as_signed(s) >> 1);
      const std::uint64_t t = c + bw;
      spin_wait(t);
      b.w[1] = as_unsigned(as_signed(t) >> 1);
      continue;
    }
    const std::uint64_t d = b.w[3];
    // The magnitude of the signed word; for the most negative word the
    // unsigned negation gives 2^63, which no signed type can hold.
    spin_wait(as_signed(a) < 0 ? 0 - a : a);
    b.w[1] = a * d;  // the low 64 bits of the signed product
    return;
  }
}

void unmask_block(WordBlock& b) {
  for (std::size_t k = 0; k < 4; ++k) {
    b.w[k] ^= masks[k];
  }
}

void print_block(const WordBlock& b) {
  // A copy with a zero byte of its own after the 32nd byte bounds the print to
  // the block even when the block holds no zero byte.
  char line[33];
  for (std::size_t pos = 0; pos < 32; ++pos) {
    line[pos] = static_cast<char>(quillobrantix::block_byte(b, pos));
  }
  line[32] = '\0';
  std::puts(line);
}
