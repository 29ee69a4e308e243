// Redirects file descriptor 1 into a temporary file for as long as the capture
// lives, so a test sees exactly the bytes that reached the descriptor, and the
// pacing recorder can read how many had arrived at each call. Meanwhile the
// standard output stream is fully buffered, as it is for a file.
#pragma once

#include <string>

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Flushes the standard output stream, restores descriptor 1 and returns
  // every byte written to it meanwhile. Called by the destructor if not before.
  std::string finish();

 private:
  int saved_fd_ = -1;
  int file_fd_ = -1;
  std::string captured_;
};
