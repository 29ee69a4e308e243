// The constants of the run's schedule, every one of them: its sleeps, the
// banner's slices and their busy waits, the stored block and its masks, and
// the copy loop's parameters. The run's files take them from here, and so
// does the run's fingerprint (run_identity.h), which is how
// quillobrantix-plan knows that a program it watches plays the schedule it
// plays, whatever compiler built it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/banner.h"

namespace run_schedule {

// The run as a whole (run_program.cpp).
inline constexpr std::uint64_t opening_pause_us = 900100;
inline constexpr std::uint64_t long_pause_us = 90010000;

// The banner (banner.cpp).
inline constexpr std::uint64_t slice_pause_us = 555555;

// Returns: the four characters as a little-endian 32-bit value, which is how
// each slice is stored and written.
constexpr std::uint32_t slice_value(const char (&text)[5]) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) {
    v = (v << 8) | static_cast<unsigned char>(text[k]);
  }
  return v;
}

inline constexpr std::size_t banner_slice_count = 18;

// The welcome text "...Welcome to Quillobrantix!...\n...This could take a very
// long time...\n" and a zero byte, with the busy waits before each slice. Most
// waits are the slice's own value or a divisor of it; the numbers are written
// out and checked against the text below.
inline constexpr BannerSlice banner_slices[banner_slice_count] = {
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

// The waits were chosen as multiples or divisors of their slice's value (the
// slice's four bytes read as a little-endian word): where one is, the entry
// must agree with the text. Every wait is also compared with a statement of
// its own in tests/run/test_banner_waits.cpp.
static_assert(banner_slices[0].waits[0] == banner_slices[0].value);
static_assert(std::uint64_t{banner_slices[1].waits[0]} * banner_slices[1].waits[1] ==
                  banner_slices[1].value &&
              banner_slices[1].waits[2] == banner_slices[1].waits[0]);
static_assert(banner_slices[2].waits[0] == banner_slices[2].value);
static_assert(banner_slices[3].waits[1] == banner_slices[3].value);
static_assert(banner_slices[4].value % banner_slices[4].waits[0] == 0);
static_assert(banner_slices[5].value % banner_slices[5].waits[0] == 0);
static_assert(banner_slices[6].waits[0] * 2 == banner_slices[6].value);
static_assert(banner_slices[7].waits[0] == banner_slices[7].value);
static_assert(banner_slices[8].waits[0] * 14 == banner_slices[8].value);
static_assert(banner_slices[9].value % banner_slices[9].waits[0] == 0);
static_assert(banner_slices[10].waits[0] == banner_slices[10].value);
static_assert(banner_slices[11].waits[0] * 6 == banner_slices[11].value);
static_assert(std::uint64_t{banner_slices[12].waits[0]} * banner_slices[12].waits[1] ==
                  banner_slices[12].value &&
              banner_slices[12].waits[2] == banner_slices[12].waits[0]);
static_assert(banner_slices[13].waits[1] == banner_slices[13].value);
static_assert(banner_slices[14].waits[0] == banner_slices[14].value);
static_assert(banner_slices[15].waits[0] == banner_slices[15].value);
static_assert(banner_slices[16].waits[1] == banner_slices[16].value);
static_assert(banner_slices[17].waits[0] == banner_slices[17].value);

// The message block (message_block.cpp). The stored text and the masks come
// from tools/make_message.py, which also checks that the reduction of this
// text ends (in 62 passes) and derives the masks from the line to print. The
// script writes these tables in its own layout, so the formatter leaves them
// alone.
// clang-format off
inline constexpr std::uint32_t stored_pieces[8] = {
    0x6C697551, 0x72626F6C, 0x69746E61, 0x656B2078,
    0x20737065, 0x20737469, 0x72636573, 0x2E737465,
};
inline constexpr std::uint64_t masks[4] = {
    0x4F0A54024E12180B,
    0xF0703B428E8BD5D8,
    0x451A000850530210,
    0x2E7374655C06061D,
};
// clang-format on

inline constexpr std::uint64_t pass_pause_us = 1000;

// The copy loop (copy_text.cpp).
inline constexpr std::uint32_t block_size = 32;
inline constexpr std::int32_t quiet_code = 64;  // codes up to this one never pause
inline constexpr std::uint64_t pause_lead_in = 100000;
inline constexpr std::uint64_t pause_per_code = 100000;
inline constexpr std::uint64_t pause_base = 100;
inline constexpr std::uint32_t xor_wait_iterations = 99999999;

}  // namespace run_schedule
