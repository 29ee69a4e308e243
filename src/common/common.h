// Shared records and pacing helpers of Quillobrantix.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The block's byte positions are defined by little-endian words, and the
// banner writes 32-bit values from their in-memory image.
static_assert(std::endian::native == std::endian::little,
              "Quillobrantix is built for little-endian x86-64");

// Four 64-bit words w0..w3, in that memory order, each little-endian: byte 0 is
// the lowest byte of w[0], byte 31 the highest byte of w[3]. Word arithmetic
// wraps modulo 2^64, so the words are kept unsigned and converted to signed
// only where a routine reads them so.
struct WordBlock {
  std::uint64_t w[4];
};
static_assert(sizeof(WordBlock) == 32);

// IEEE 754 binary128: 1 sign bit, 15 exponent bits, 112 fraction bits.
using QuadValue = __float128;
static_assert(sizeof(QuadValue) == 16);

// Returns: the byte at position pos of the block (the little-endian byte order
// of the words). Precondition: pos < 32.
constexpr std::uint8_t block_byte(const WordBlock& b, std::size_t pos) {
  return static_cast<std::uint8_t>(b.w[pos / 8] >> (8 * (pos % 8)));
}

// Replaces the byte at position pos of the block. Precondition: pos < 32.
constexpr void set_block_byte(WordBlock& b, std::size_t pos, std::uint8_t v) {
  const unsigned shift = 8 * (pos % 8);
  const std::uint64_t mask = std::uint64_t{0xFF} << shift;
  b.w[pos / 8] = (b.w[pos / 8] & ~mask) | (std::uint64_t{v} << shift);
}

// The pacing routines. They live in their own library (quill_pacing) so that a
// test, or a tool that shows a run without waiting, can link a recording
// double in their place; nothing else in the program sleeps or spins through
// other means. Being in a library of their own they are never inlined into
// their callers, so what the optimiser may do to a wait is decided here alone.

// A busy wait of exactly n iterations; n = 0 does nothing. Every iteration
// reads and writes a volatile scratch word, so no optimiser can drop or
// shorten the loop. It neither sleeps nor writes anything.
void spin_wait(std::uint64_t n);

// A busy wait of exactly n iterations: iteration j (0 <= j < n) XORs j ^ c,
// a signed 32-bit value widened with its sign, into scratch. scratch is a
// volatile object of the caller's, so every iteration reads and writes it in
// memory. It neither sleeps nor writes anything.
void xor_wait(volatile std::uint64_t& scratch, std::uint32_t n, std::int32_t c);

// Suspends the thread for n microseconds through usleep: below a second one
// usleep(n); a second and more in pieces against a monotonic deadline, so
// that the wait is honoured in full (see common/sleep_pieces.h).
void sleep_us(std::uint64_t n);

// Returns: the scratch word that spin_wait advances by one per iteration
// (wrapping). It lets a test of the optimised build count the iterations.
std::uint64_t spin_wait_ticks();
