// The banner's 25 busy waits, stated here a second time, each with the
// derivation it was chosen by, and compared with the schedule's table at
// compile time: a wait changed in src/run/run_schedule.h (or here) stops
// test_run from building. The slice values are computed here from the texts
// with a reading of our own, not with run_schedule::slice_value.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "run/run_schedule.h"

namespace {

// The four bytes as a little-endian number, the first byte the lowest.
constexpr std::uint64_t le_value(const char (&t)[5]) {
  return static_cast<unsigned char>(t[0]) + (std::uint64_t{static_cast<unsigned char>(t[1])} << 8) +
         (std::uint64_t{static_cast<unsigned char>(t[2])} << 16) +
         (std::uint64_t{static_cast<unsigned char>(t[3])} << 24);
}

struct StatedSlice {
  std::uint64_t value;
  std::size_t count;
  std::uint64_t waits[3];
};

// Where each wait comes from: the slice's value itself, a fraction of it, or
// a factor (the factors' products are checked below to be the value).
constexpr StatedSlice stated[] = {
    {le_value("...W"), 1, {le_value("...W")}},
    {le_value("elco"), 3, {13969, 133781, 13969}},
    {le_value("me t"), 1, {le_value("me t")}},
    {le_value("o Qu"), 2, {22433, le_value("o Qu")}},
    {le_value("illo"), 1, {2217}},
    {le_value("bran"), 1, {6737}},
    {le_value("tix!"), 1, {le_value("tix!") / 2}},
    {le_value("...\n"), 1, {le_value("...\n")}},
    {le_value("...T"), 1, {le_value("...T") / 14}},
    {le_value("his "), 1, {118}},
    {le_value("coul"), 1, {le_value("coul")}},
    {le_value("d ta"), 1, {le_value("d ta") / 6}},
    {le_value("ke a"), 3, {172417, 9451, 172417}},
    {le_value(" ver"), 2, {5152691, le_value(" ver")}},
    {le_value("y lo"), 1, {le_value("y lo")}},
    {le_value("ng t"), 1, {le_value("ng t")}},
    {le_value("ime."), 2, {2701, le_value("ime.")}},
    {le_value("..\n\0"), 1, {le_value("..\n\0")}},
};
static_assert(std::size(stated) == run_schedule::banner_slice_count);

// The stated derivations hold: the fractions are exact, the factor pairs
// multiply to the value, the lone divisors divide it (each a proper one).
static_assert(le_value("tix!") % 2 == 0 && le_value("...T") % 14 == 0 && le_value("d ta") % 6 == 0);
static_assert(std::uint64_t{13969} * 133781 == le_value("elco"));
static_assert(std::uint64_t{172417} * 9451 == le_value("ke a"));
static_assert(le_value("illo") % 2217 == 0 && le_value("bran") % 6737 == 0 &&
              le_value("his ") % 118 == 0);

// The values of the written literals above, as the table of slices states
// them in prose (1462644270 for "...W" and so on).
static_assert(le_value("...W") == 1462644270 && le_value("me t") == 1948280173 &&
              le_value("o Qu") == 1968250991 && le_value("tix!") == 2 * 280769722 &&
              le_value("...\n") == 170798638 && le_value("...T") == 14 * 100879473 &&
              le_value("coul") == 1819635555 && le_value("d ta") == 6 * 272500070 &&
              le_value(" ver") == 1919252000 && le_value("y lo") == 1869357177 &&
              le_value("ng t") == 1948280686 && le_value("ime.") == 778399081 &&
              le_value("..\n\0") == 667182);

constexpr bool same_slice(std::size_t k) {
  const BannerSlice& s = run_schedule::banner_slices[k];
  if (s.value != stated[k].value || s.wait_count != stated[k].count) return false;
  for (std::size_t w = 0; w < stated[k].count; ++w) {
    if (s.waits[w] != stated[k].waits[w]) return false;
  }
  return true;
}

// One assertion per slice, so that the compiler names the slice that differs.
static_assert(same_slice(0));
static_assert(same_slice(1));
static_assert(same_slice(2));
static_assert(same_slice(3));
static_assert(same_slice(4));
static_assert(same_slice(5));
static_assert(same_slice(6));
static_assert(same_slice(7));
static_assert(same_slice(8));
static_assert(same_slice(9));
static_assert(same_slice(10));
static_assert(same_slice(11));
static_assert(same_slice(12));
static_assert(same_slice(13));
static_assert(same_slice(14));
static_assert(same_slice(15));
static_assert(same_slice(16));
static_assert(same_slice(17));

// The same comparison where ctest reports it, and the count of waits the
// prose gives (one to three per slice, 25 in all).
TEST(BannerWaits, EveryWaitOfTheScheduleIsTheStatedOne) {
  std::size_t waits = 0;
  for (std::size_t k = 0; k < run_schedule::banner_slice_count; ++k) {
    EXPECT_TRUE(same_slice(k)) << "slice " << k + 1;
    waits += stated[k].count;
  }
  EXPECT_EQ(waits, 25U);
}

}  // namespace
