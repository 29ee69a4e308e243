// A thin mock layer over the C stream calls the run makes on standard output.
// The test programs that link it define fwrite and fflush themselves; each
// forwards to the C library's own, and while recording also notes every call
// on stdout, so a test sees the calls themselves (how many, their element
// size and count, the flushes), not only the bytes that reach descriptor 1.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

struct StdioCall {
  enum class Kind { fwrite, fflush } kind;
  std::size_t size;   // fwrite's element size; 0 for a flush
  std::size_t count;  // fwrite's element count; 0 for a flush
  std::string bytes;  // what fwrite was given
  // How many pacing calls the recording double had seen by then, which
  // places the call among the pauses.
  std::size_t pace_calls_before;

  bool operator==(const StdioCall&) const = default;
};

inline void PrintTo(const StdioCall& c, std::ostream* os) {
  if (c.kind == StdioCall::Kind::fflush) {
    *os << "fflush(stdout)";
  } else {
    *os << "fwrite(\"";
    for (const char ch : c.bytes) {
      if (ch == '\n')
        *os << "\\n";
      else if (ch == '\0')
        *os << "\\0";
      else
        *os << ch;
    }
    *os << "\", " << c.size << ", " << c.count << ", stdout)";
  }
  *os << " after " << c.pace_calls_before << " pauses";
}

// Starts a new record of the calls on stdout.
void start_stdio_recording();
// Stops recording and returns the calls since the start.
std::vector<StdioCall> stop_stdio_recording();
