// The run's words: the names of the places and milestones and the pieces of
// sentences the reports build of them, each written out here by hand as the
// reports have always printed them (the reports' own tests quote them in
// their sentences).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "plan/run_words.h"

namespace {

std::string place(PlaceKind kind, unsigned part = 0, std::size_t count = 0,
                  const char* text = nullptr) {
  char out[160];
  place_words({kind, part, count, text}, out, sizeof out);
  return out;
}

TEST(RunWords, NamesEachPlaceOfTheRun) {
  struct Case {
    std::string got;
    const char* expected;
  } const cases[] = {
      {place(PlaceKind::opening_sleep), "the opening sleep"},
      {place(PlaceKind::banner_first_sleep, 1, 18), "the banner's first sleep"},
      {place(PlaceKind::banner_sleep, 3, 18), "the sleep after banner slice 3 of 18"},
      {place(PlaceKind::banner_slice, 4, 18, "\"o Qu\""), "banner slice 4 of 18 (\"o Qu\")"},
      {place(PlaceKind::long_sleep), "the long sleep after the banner"},
      {place(PlaceKind::reduction_pass, 2, 7), "reduction pass 2 of 7"},
      {place(PlaceKind::reading_input), "reading the input file"},
      {place(PlaceKind::printing_line), "printing the line"},
      {place(PlaceKind::copy_loop), "the copy loop"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(RunWords, NamesTheMilestonesInTheOrderTheRunReachesThem) {
  struct Case {
    RunMilestone m;
    const char* key;
    const char* mark;
    const char* words;
  } const cases[] = {
      {RunMilestone::banner_ends, "banner-ends", "B", "the banner ends"},
      {RunMilestone::reduction_begins, "reduction-begins", "R", "the reduction begins"},
      {RunMilestone::line_appears, "line-appears", "L", "the line appears"},
      {RunMilestone::copy_loop_begins, "copy-loop-begins", nullptr, "the copy loop begins"},
  };
  static_assert(sizeof cases / sizeof cases[0] == run_milestone_count);
  for (const Case& c : cases) {
    const MilestoneWords& w = milestone_words(c.m);
    EXPECT_STREQ(w.key, c.key);
    EXPECT_STREQ(w.words, c.words);
    if (c.mark == nullptr) {
      EXPECT_EQ(w.mark, nullptr);
    } else {
      EXPECT_STREQ(w.mark, c.mark);
    }
  }
}

TEST(RunWords, SaysWhereAProcessIsAndTheFirstPass) {
  EXPECT_STREQ(now_words(true), "Now");
  EXPECT_STREQ(now_words(false), "Now, ESTIMATED");
  char out[160];
  busy_wait_words(2, 2, "123", "1968250991", out, sizeof out);
  EXPECT_STREQ(out, "busy wait 2 of 2, 123 of 1968250991 iterations done");
  sleep_words("1.2 s", "1.5 min", out, sizeof out);
  EXPECT_STREQ(out, "about 1.2 s of 1.5 min slept");
  sleep_words(nullptr, "1.5 min", out, sizeof out);
  EXPECT_STREQ(out,
               "1.5 min, how far is not known (more time off the CPU than its sleeps: it was "
               "stopped, or the machine suspended)");
  const std::uint64_t waits[] = {1968250991, 2016503040};
  first_pass_words(waits, 2, "1.3 s", out, sizeof out);
  EXPECT_STREQ(out, "first pass: busy waits of 1968250991 and 2016503040 iterations (1.3 s)");
  first_pass_words(waits, 1, "0.66 s", out, sizeof out);
  EXPECT_STREQ(out, "first pass: a busy wait of 1968250991 iterations (0.66 s)");
}

}  // namespace
