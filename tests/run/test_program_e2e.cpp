// The release program itself, started as a user would start it, with its
// standard output read through a pipe as it arrives. It takes the banner's
// real time (some twenty seconds).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expected_run.h"

namespace {

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(Program, WritesThePacedBannerThenKeepsRunningSilently) {
  int out[2];
  int err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const double start = monotonic_seconds();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    execl(QUILL_PROGRAM, QUILL_PROGRAM, QUILL_EXAMPLE_TEXT, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);

  // When each byte arrived. A slice is flushed as one write, so one read
  // returns it whole unless something is wrong.
  std::string got;
  std::vector<double> arrival;
  while (got.size() < expected_banner.size()) {
    pollfd p{out[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "no output for a minute after byte " << got.size();
    char chunk[72];
    const ssize_t n = read(out[0], chunk, expected_banner.size() - got.size());
    ASSERT_GT(n, 0) << "standard output closed after byte " << got.size();
    const double now = monotonic_seconds();
    got.append(chunk, static_cast<std::size_t>(n));
    arrival.resize(got.size(), now);
  }
  EXPECT_EQ(got, expected_banner);

  // 900100 us, then 555555 us and 1462644270 iterations before the first slice.
  EXPECT_GE(arrival[0] - start, 1.45);
  for (std::size_t k = 1; k < 18; ++k) {
    EXPECT_GE(arrival[4 * k] - arrival[4 * (k - 1)], 0.55) << "slice " << k + 1;
  }

  // The long sleep follows: the process goes on and says nothing more.
  usleep(500000);
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the program ended by itself";
  pollfd p{out[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "more output after the banner";

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  char chunk[64];
  EXPECT_EQ(read(err[0], chunk, sizeof chunk), 0) << "standard error was written";
  close(out[0]);
  close(err[0]);
}

}  // namespace
