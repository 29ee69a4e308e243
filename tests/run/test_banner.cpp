#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_run.h"
#include "pacing_recorder.h"
#include "run/banner.h"
#include "stdio_recorder.h"
#include "stdout_capture.h"

namespace {

// The stream calls the slice table asks for: per slice, once its waits are
// done, one fwrite of four one-byte elements holding its text, then a flush
// of stdout, before the sleep that follows it.
std::vector<StdioCall> expected_stream_calls() {
  std::vector<StdioCall> calls;
  std::size_t pauses = 1;  // the sleep before the first slice
  for (const ExpectedSlice& slice : expected_slices) {
    pauses += slice.waits.size();
    calls.push_back({StdioCall::Kind::fwrite, 1, 4, std::string(slice.text, 4), pauses});
    calls.push_back({StdioCall::Kind::fflush, 0, 0, "", pauses});
    ++pauses;  // the sleep after the slice
  }
  return calls;
}

TEST(Banner, WritesEachSliceInOneFwriteAndFlushesIt) {
  clear_pace_calls();
  StdoutCapture capture;
  start_stdio_recording();
  write_banner();
  const std::vector<StdioCall> calls = stop_stdio_recording();
  const std::string out = capture.finish();

  EXPECT_EQ(calls, expected_stream_calls());
  // The slices spell the two lines and the zero byte, and nothing else
  // reached the descriptor.
  EXPECT_EQ(out, expected_banner);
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
