// The whole run up to the copy loop, with the pacing recorded instead of
// waited: the order of every pause, what had reached descriptor 1 at each,
// the bytes of standard output and the text read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "expected_run.h"
#include "pacing_recorder.h"
#include "run/run_program.h"
#include "stdout_capture.h"

namespace {

struct RunResult {
  std::vector<PaceCall> calls;
  // Bytes on descriptor 1 when start_run returned, before anyone flushed.
  long long unflushed_bytes;
  std::string out;
  std::string text;
};

RunResult run_until_copy(int argc, char** argv) {
  MessageArea area{};
  // A reduction that failed to end would hang the test: the recorder ends the
  // program instead after far more calls than the run makes.
  set_pace_call_limit(1000);
  clear_pace_calls();
  StdoutCapture capture;
  start_run(area, argc, argv);
  set_pace_call_limit(0);
  const long long unflushed = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  return {pace_calls(), unflushed, capture.finish(), std::string(area.text)};
}

TEST(StartRun, PausesPrintsAndReadsInOrder) {
  char path[] = "/tmp/quill-input-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "Hi there", 8), 8);
  close(fd);
  char name[] = "quillobrantix";
  char* argv[] = {name, path, nullptr};
  const RunResult run = run_until_copy(2, argv);
  unlink(path);

  // The line is printed without a flush: when start_run returns, only the
  // flushed banner is on the descriptor, and the line reaches it when the
  // capture flushes the stream.
  EXPECT_EQ(run.unflushed_bytes, 72);
  EXPECT_EQ(run.out, expected_banner + expected_line + "\n");
  EXPECT_EQ(run.text, "Hi there");

  std::vector<PaceCall> expected{{Pace::sleep, 900100, 0}};
  for (const PaceCall& c : expected_banner_calls(0)) {
    expected.push_back(c);
  }
  expected.push_back({Pace::sleep, 90010000, 72});
  ASSERT_GT(run.calls.size(), expected.size());
  const std::vector<PaceCall> head(run.calls.begin(),
                                   run.calls.begin() + static_cast<long>(expected.size()));
  EXPECT_EQ(head, expected);

  // Then the reduction: passes of a 1000 us sleep and two waits, the last pass
  // a sleep and one wait, all after the whole banner and before the line.
  const std::vector<PaceCall> reduction(run.calls.begin() + static_cast<long>(expected.size()),
                                        run.calls.end());
  ASSERT_EQ(reduction.size(), 3u * expected_passes - 1u);
  for (std::size_t k = 0; k < reduction.size(); ++k) {
    EXPECT_EQ(reduction[k].kind, k % 3 == 0 ? Pace::sleep : Pace::spin) << k;
    if (k % 3 == 0) {
      EXPECT_EQ(reduction[k].n, 1000u) << k;
    }
    EXPECT_EQ(reduction[k].stdout_bytes, 72) << k;
  }
  EXPECT_EQ(reduction[1].n, expected_first_waits[0]);
  EXPECT_EQ(reduction[2].n, expected_first_waits[1]);
}

TEST(StartRun, MissingArgumentGivesAnEmptyText) {
  char name[] = "quillobrantix";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(run_until_copy(1, argv).text, "");
  // An empty argument vector has no element 1 to read.
  char* no_args[] = {nullptr};
  EXPECT_EQ(run_until_copy(0, no_args).text, "");
}

TEST(StartRun, TakesTheFirstArgumentAsThePathWhateverItSays) {
  // The program has no options: "--help" names a file like any other word,
  // and an argument after it changes nothing.
  char dir[] = "/tmp/quill-args-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/--help";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "Help yourself", 13), 13);
  close(fd);
  const int here = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(here, 0);
  ASSERT_EQ(chdir(dir), 0);
  char name[] = "quillobrantix";
  char help[] = "--help";
  char version[] = "--version";
  char* argv[] = {name, help, version, nullptr};
  const std::string text = run_until_copy(3, argv).text;
  EXPECT_EQ(fchdir(here), 0);
  close(here);
  unlink(file.c_str());
  rmdir(dir);
  EXPECT_EQ(text, "Help yourself");
}

}  // namespace
