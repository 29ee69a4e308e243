// The run sequence: entry, input file and the endless copy.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/common.h"
#include "run/message_block.h"

// Reads the text named by path into text: at most 256 bytes from one read,
// followed by a zero byte. A null path, a path that cannot be opened, or a
// failing read gives an empty text. The descriptor is closed if it was opened.
// Returns: the number of bytes read (0 on any failure).
std::size_t read_input_text(char (&text)[text_capacity + 1], const char* path);

// The one read of read_input_text, from a descriptor already open: at most
// 256 bytes, then a zero byte right after them; a failed read (or none)
// leaves an empty text. Returns: what read returned, so a caller can tell an
// empty file (0) from a failure (-1, errno set).
ssize_t read_text_once(char (&text)[text_capacity + 1], int fd);

// One character of the copy loop at block position i: measures the text,
// takes its byte at i as a signed 8-bit code c (0 past the end), pauses for a
// code above 64 (spin 100000, then spin and sleep (c - 64) * 100000 + 100),
// runs the 99999999-iteration XOR wait of c into scratch and stores c at i.
// Precondition: i < 32. Returns: the next position, (i + 1) mod 32.
std::uint32_t copy_step(std::uint32_t i, volatile std::uint64_t& scratch, WordBlock& block,
                        const char* text);

// Copies the text's first 32 characters into the block for ever, one step at
// a time, starting at position 0 with a scratch word of 0 that accumulates
// over every step.
[[noreturn]] void copy_text_forever(WordBlock& block, const char* text);

// The run up to the copy loop: sleeps, banner, long sleep, the message block
// filled, reduced, unmasked and printed, and the input file (argv[1]) read.
void start_run(MessageArea& area, int argc, char** argv);

// The process entry: SIGPIPE and SIGXFSZ ignored, so that failing output
// cannot end the run; then start_run and copy_text_forever. Never returns.
[[noreturn]] void run_program(int argc, char** argv);
