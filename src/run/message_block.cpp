#include "run/message_block.h"

#include <cstdint>
#include <cstdio>

namespace {

// The stored text and the masks come from tools/make_message.py, which also
// checks that the reduction of this text ends (in 62 passes) and derives the
// masks from the line to print.
constexpr std::uint32_t stored_pieces[8] = {
    0x6C697551, 0x72626F6C, 0x69746E61, 0x656B2078,
    0x20737065, 0x20737469, 0x72636573, 0x2E737465,
};
constexpr std::uint64_t masks[4] = {
    0x4F0A54024E12180B,
    0xF0703B428E8BD5D8,
    0x451A000850530210,
    0x2E7374655C06061D,
};

constexpr std::uint64_t pass_pause_us = 1000;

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
    line[pos] = static_cast<char>(block_byte(b, pos));
  }
  line[32] = '\0';
  std::puts(line);
}
