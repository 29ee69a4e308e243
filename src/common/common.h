// The shared records of Quillobrantix: the 32-byte word block and the
// binary128 value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The block's byte positions are defined by little-endian words, and the
// banner writes 32-bit values from their in-memory image.
static_assert(std::endian::native == std::endian::little,
              "Quillobrantix is built for little-endian x86-64");

// Marks the routines the library offers. A shared build of the library
// compiles with hidden visibility, so that these alone are exported; in the
// static library and in the program the mark changes nothing.
#define QUILLOBRANTIX_API __attribute__((visibility("default")))

// Every name the library declares is in this namespace, so that none of them
// can clash with a name of the code that uses it.
namespace quillobrantix {

// Four 64-bit words w[0] to w[3], in that memory order, each little-endian:
// byte 0 is the lowest byte of w[0], byte 31 the highest byte of w[3]. Word arithmetic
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

}  // namespace quillobrantix
