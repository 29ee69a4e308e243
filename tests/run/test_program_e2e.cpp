// The release program itself, started as a user would start it: its standard
// output read through a pipe as it arrives, a reader that leaves early, and a
// file-size limit. Each test takes the banner's real time (some seconds).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "expected_run.h"
#include "test_clock.h"

namespace {

// The program on the example text, its standard error on a pipe and its
// descriptor 1 on out_fd, or on a pipe whose read end is output() when out_fd
// is -1. The tests open their pipes close-on-exec, so that the child holds no
// read end of its own. With file_size_limit, the child may write no byte to
// any file (RLIMIT_FSIZE of 0), as under `ulimit -f 0`.
class RunningProgram {
 public:
  explicit RunningProgram(int out_fd = -1, bool file_size_limit = false) {
    int out[2] = {-1, -1};
    int err[2];
    if ((out_fd < 0 && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0) return;
    if (out_fd < 0) out_fd = out[1];
    start_ = monotonic_seconds();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out_fd, STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      // As a user's shell would start it: the test runner may ignore or block
      // these signals, and a child inherits both.
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, SIG_DFL);
      sigset_t none_blocked;
      sigemptyset(&none_blocked);
      sigprocmask(SIG_SETMASK, &none_blocked, nullptr);
      const rlimit none{0, 0};
      if (file_size_limit && setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(126);
      execl(QUILL_PROGRAM, QUILL_PROGRAM, QUILL_EXAMPLE_TEXT, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err[1]);
    err_fd_ = err[0];
    if (out[1] >= 0) close(out[1]);
    out_fd_ = out[0];
  }
  ~RunningProgram() {
    stop();
    close_output();
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  int output() const { return out_fd_; }
  void close_output() {
    if (out_fd_ >= 0) close(out_fd_);
    out_fd_ = -1;
  }
  double start() const { return start_; }

  // Returns: "" while the process runs, else how it ended.
  std::string ended() {
    if (status_known_) return describe(status_);
    if (pid_ <= 0) return "never started";
    if (waitpid(pid_, &status_, WNOHANG) == 0) return "";
    status_known_ = true;
    return describe(status_);
  }

  // The write system calls the process has made so far, failed ones
  // included (the kernel's syscw count), or -1 when it cannot be read.
  long writes_made() const {
    std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
      if (key == "syscw:") return value;
    }
    return -1;
  }

  // Waits until the process has made `count` write calls; returns how it
  // ended if it ended first, or "" once the writes are made.
  std::string await_writes(long count) {
    for (double limit = monotonic_seconds() + 120; monotonic_seconds() < limit;) {
      const std::string end = ended();
      if (!end.empty()) return end;
      if (writes_made() >= count) return "";
      usleep(20000);
    }
    return "still fewer than " + std::to_string(count) + " writes after two minutes";
  }

  // Ends the process and returns everything it wrote to standard error.
  std::string stop() {
    if (pid_ > 0 && !status_known_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      status_known_ = true;
    }
    std::string err;
    char chunk[256];
    for (ssize_t n; err_fd_ >= 0 && (n = read(err_fd_, chunk, sizeof chunk)) > 0;) {
      err.append(chunk, static_cast<std::size_t>(n));
    }
    if (err_fd_ >= 0) close(err_fd_);
    err_fd_ = -1;
    return err;
  }

 private:
  static std::string describe(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exited with status " + std::to_string(WEXITSTATUS(status));
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int status_ = 0;
  bool status_known_ = false;
  double start_ = 0;
};

TEST(Program, WritesThePacedBannerThenKeepsRunningSilently) {
  RunningProgram program;
  ASSERT_GT(program.pid(), 0);

  // When each byte arrived. A slice is flushed as one write, so one read
  // returns it whole unless something is wrong.
  std::string got;
  std::vector<double> arrival;
  while (got.size() < expected_banner.size()) {
    pollfd p{program.output(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "no output for a minute after byte " << got.size();
    char chunk[72];
    const ssize_t n = read(program.output(), chunk, expected_banner.size() - got.size());
    ASSERT_GT(n, 0) << "standard output closed after byte " << got.size();
    const double now = monotonic_seconds();
    got.append(chunk, static_cast<std::size_t>(n));
    arrival.resize(got.size(), now);
  }
  EXPECT_EQ(got, expected_banner);

  // 900100 us, then 555555 us and 1462644270 iterations before the first slice.
  EXPECT_GE(arrival[0] - program.start(), 1.45);
  // Each slice at least its 555555 us sleep after the one before, less 55 ms
  // for this reader: held up as one slice came, it sees the gap to the next
  // one short. (The exact sleeps asked of the kernel are checked under strace,
  // by check_sleep_requests.py.)
  for (std::size_t k = 1; k < 18; ++k) {
    EXPECT_GE(arrival[4 * k] - arrival[4 * (k - 1)], 0.5) << "slice " << k + 1;
  }

  // The long sleep follows: the process goes on and says nothing more.
  usleep(500000);
  EXPECT_EQ(program.ended(), "") << "the program ended by itself";
  pollfd p{program.output(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "more output after the banner";
  EXPECT_EQ(program.stop(), "") << "standard error was written";
}

TEST(Program, KeepsRunningWhenItsReaderLeaves) {
  // As `quillobrantix FILE | head -c 8`: the reader takes two slices and
  // leaves, so the third slice's write finds no reader.
  RunningProgram program;
  ASSERT_GT(program.pid(), 0);
  std::string got;
  while (got.size() < 8) {
    char chunk[8];
    const ssize_t n = read(program.output(), chunk, 8 - got.size());
    ASSERT_GT(n, 0) << "standard output closed after byte " << got.size();
    got.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, expected_banner.substr(0, 8));
  program.close_output();

  // One write per slice: the third and fourth fail with EPIPE.
  EXPECT_EQ(program.await_writes(4), "") << "the program did not outlive its reader";
  EXPECT_EQ(program.ended(), "");
  EXPECT_EQ(program.stop(), "") << "standard error was written";
}

TEST(Program, KeepsRunningWhenEveryWriteFails) {
  // As `ulimit -f 0; quillobrantix FILE > out` (every write exceeds the limit
  // and fails with EFBIG) and `quillobrantix FILE > /dev/full` (ENOSPC). Both
  // programs start together, so that their waits for four writes overlap.
  char path[] = "/tmp/quill-fsize-XXXXXX";
  const int limited = mkostemp(path, O_CLOEXEC);
  ASSERT_GE(limited, 0);
  unlink(path);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  RunningProgram under_limit(limited, true);
  RunningProgram into_full(full, false);
  struct Case {
    const char* name;
    RunningProgram& program;
    int file;
  } const cases[] = {{"a file under a size limit of 0", under_limit, limited},
                     {"/dev/full", into_full, full}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.program.pid(), 0);
    EXPECT_EQ(c.program.await_writes(4), "") << "the program did not outlive its failing writes";
    EXPECT_EQ(c.program.ended(), "");
    EXPECT_EQ(c.program.stop(), "") << "standard error was written";
    struct stat st {};
    ASSERT_EQ(fstat(c.file, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "a byte got past";
  }
  close(limited);
  close(full);
}

}  // namespace
