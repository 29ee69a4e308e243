// The slow welcome banner.
#pragma once

#include <cstdint>

#include "common/common.h"

// Four bytes of the banner and the busy waits (iteration counts) that precede
// them. The slice is written from the in-memory image of value, so value is
// the four bytes read as a little-endian number.
struct BannerSlice {
  std::uint32_t value;
  std::uint8_t wait_count;
  std::uint32_t waits[3];
};

// Writes the 72-byte banner to standard output in eighteen flushed four-byte
// slices: a 555555 us sleep before the first slice and between slices, and
// each slice's busy waits right before it. Results of the writes are not
// examined.
void write_banner();
