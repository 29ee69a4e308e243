#include "run/banner.h"

#include <cstddef>
#include <cstdio>

#include "common/pacing.h"

namespace {

constexpr std::uint64_t slice_pause_us = 555555;

// Returns: the four characters as a little-endian 32-bit value, which is how
// each slice is stored and written.
constexpr std::uint32_t slice_value(const char (&text)[5]) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) {
    v = (v << 8) | static_cast<unsigned char>(text[k]);
  }
  return v;
}

// The welcome text "...Welcome to Quillobrantix!...\n...This could take a very
// long time...\n" and a zero byte, with the busy waits before each slice. Most
// waits are the slice's own value or a divisor of it; the numbers are written
// out and checked against the text below.
constexpr BannerSlice banner_slices[] = {
    {slice_value("...W"), 1, {1462644270}},
    {slice_value("elco"), 3, {13969, 133781, 13969}},
    {slice_value("me t"), 1, {1948280173}},
    {slice_value("o Qu"), 2, {22433, 1968250991}},
    {slice_value("illo"), 1, {2217}},
    {slice_value("bran"), 1, {6737}},
    {slice_value("tix!"), 1, {280769722}},
    {slice_value("...\n"), 1, {170798638}},
    {slice_value("...T"), 1, {100879473}},
    {slice_value("his "), 1, {118}},
    {slice_value("coul"), 1, {1819635555}},
    {slice_value("d ta"), 1, {272500070}},
    {slice_value("ke a"), 3, {172417, 9451, 172417}},
    {slice_value(" ver"), 2, {5152691, 1919252000}},
    {slice_value("y lo"), 1, {1869357177}},
    {slice_value("ng t"), 1, {1948280686}},
    {slice_value("ime."), 2, {2701, 778399081}},
    {slice_value("..\n\0"), 1, {667182}},
};
static_assert(sizeof(banner_slices) / sizeof(banner_slices[0]) == 18);

// The waits were chosen as multiples or divisors of their slice's value (the
// slice's four bytes read as a little-endian word): where one is, the constant
// must agree with the text.
static_assert(banner_slices[0].waits[0] == banner_slices[0].value);
static_assert(std::uint64_t{13969} * 133781 == banner_slices[1].value);
static_assert(banner_slices[2].waits[0] == banner_slices[2].value);
static_assert(banner_slices[3].waits[1] == banner_slices[3].value);
static_assert(banner_slices[4].value % 2217 == 0);
static_assert(banner_slices[5].value % 6737 == 0);
static_assert(banner_slices[6].waits[0] * 2 == banner_slices[6].value);
static_assert(banner_slices[7].waits[0] == banner_slices[7].value);
static_assert(banner_slices[8].waits[0] * 14 == banner_slices[8].value);
static_assert(banner_slices[9].value % 118 == 0);
static_assert(banner_slices[10].waits[0] == banner_slices[10].value);
static_assert(banner_slices[11].waits[0] * 6 == banner_slices[11].value);
static_assert(std::uint64_t{172417} * 9451 == banner_slices[12].value);
static_assert(banner_slices[13].waits[1] == banner_slices[13].value);
static_assert(banner_slices[14].waits[0] == banner_slices[14].value);
static_assert(banner_slices[15].waits[0] == banner_slices[15].value);
static_assert(banner_slices[16].waits[1] == banner_slices[16].value);
static_assert(banner_slices[17].waits[0] == banner_slices[17].value);

}  // namespace

void write_banner() {
  constexpr std::size_t count = sizeof(banner_slices) / sizeof(banner_slices[0]);
  sleep_us(slice_pause_us);
  for (std::size_t k = 0; k < count; ++k) {
    const BannerSlice& slice = banner_slices[k];
    for (std::uint8_t j = 0; j < slice.wait_count; ++j) {
      spin_wait(slice.waits[j]);
    }
    // One fwrite of four one-byte elements from the value's own image, then a
    // flush, so each slice is visible before the next slice's waits begin.
    std::fwrite(&slice.value, 1, 4, stdout);
    std::fflush(stdout);
    if (k + 1 < count) {
      sleep_us(slice_pause_us);
    }
  }
}
