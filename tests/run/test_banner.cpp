#include <gtest/gtest.h>

#include <string>

#include "expected_run.h"
#include "pacing_recorder.h"
#include "run/banner.h"
#include "stdout_capture.h"

namespace {

TEST(Banner, TableSpellsTheTwoLinesAndAZeroByte) {
  // Two statements of the same text must agree before either is used.
  std::string joined;
  for (const ExpectedSlice& slice : expected_slices) {
    joined.append(slice.text, 4);
  }
  EXPECT_EQ(joined, expected_banner);
  EXPECT_EQ(joined.size(), 72u);
}

TEST(Banner, WritesEachSliceAfterItsWaitsAndBeforeTheNextOnes) {
  clear_pace_calls();
  StdoutCapture capture;
  write_banner();
  const std::string out = capture.finish();

  EXPECT_EQ(out, expected_banner);
  // The byte counts in each call show that every slice was on descriptor 1
  // before the next slice's waits began.
  EXPECT_EQ(pace_calls(), expected_banner_calls(0));
}

}  // namespace
