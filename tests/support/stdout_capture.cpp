#include "stdout_capture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  char name[] = "/tmp/quill-stdout-XXXXXX";
  file_fd_ = mkstemp(name);
  unlink(name);
  saved_fd_ = dup(STDOUT_FILENO);
  dup2(file_fd_, STDOUT_FILENO);
  // The stream buffers as it does when the program's output is a file,
  // whatever it was before (a terminal makes it line-buffered, which would
  // flush at every newline). glibc lets the mode change once the stream has
  // been flushed.
  std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

StdoutCapture::~StdoutCapture() { finish(); }

std::string StdoutCapture::finish() {
  if (saved_fd_ < 0) {
    return captured_;
  }
  std::fflush(stdout);
  dup2(saved_fd_, STDOUT_FILENO);
  if (isatty(STDOUT_FILENO)) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  }
  close(saved_fd_);
  saved_fd_ = -1;
  lseek(file_fd_, 0, SEEK_SET);
  char chunk[4096];
  for (ssize_t got; (got = read(file_fd_, chunk, sizeof chunk)) > 0;) {
    captured_.append(chunk, static_cast<std::size_t>(got));
  }
  close(file_fd_);
  return captured_;
}
