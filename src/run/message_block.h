// The message block: where the masked message line lives, its convergent
// reduction, its unmasking and its print.
#pragma once

#include <cstddef>

#include "common/common.h"

// The run keeps its message in the library's record, under the record's own
// name: the run is the program's code, and this header is not installed.
using quillobrantix::WordBlock;

// Room for a read of at most 256 bytes and the zero byte after it.
inline constexpr std::size_t text_capacity = 256;

// The entry routine's storage for the whole run: the message block followed by
// the input text buffer.
struct MessageArea {
  WordBlock block;
  char text[text_capacity + 1];
};

// Places the 32 bytes of stored text into the block, as eight 32-bit
// constants to bytes 0-3, 4-7, ..., 28-31.
void place_stored_text(WordBlock& b);

// Moves w0 and w1 (read as signed) halfway towards w2 per pass, with busy
// waits as long as the wrapped sums, until they are equal; then w1 becomes
// w0 * w3. Each pass begins with a 1000 us sleep. Ends only if w0 and w1 start
// on the same side of w2 (absent wrap-around); otherwise it runs for ever.
void converge_block(WordBlock& b);

// XORs w[0..3] with the four masks. Applying it twice restores the block.
void unmask_block(WordBlock& b);

// Writes the block's bytes up to its first zero byte, and a newline, through
// puts. A block without a zero byte is printed as all 32 bytes: nothing past
// the block is read.
void print_block(const WordBlock& b);
