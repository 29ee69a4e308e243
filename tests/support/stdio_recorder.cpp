/*
 * Puts its own fwrite and fflush in front of the C library's, so that calls reaching them are
 * logged when they concern stdout and recording is on, then passed on. Starting empties the log,
 * and stopping hands back a copy that a later recording cannot change.
 */
#include "stdio_recorder.h"

#include <dlfcn.h>

#include <cstdio>

#include "pacing_recorder.h"

namespace {

bool recording = false;

std::vector<StdioCall>& calls() {
  static std::vector<StdioCall> log;
  return log;
}

// The C library's own definitions, the next ones after this program's.
template <typename F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void start_stdio_recording() {
  calls().clear();
  recording = true;
}

std::vector<StdioCall> stop_stdio_recording() {
  recording = false;
  return calls();
}

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
  using Fwrite = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
  // RTLD_NEXT skips the definition here; without it the forward would call itself endlessly. The
  // static keeps the lookup to the first call.
  static const Fwrite real = next_definition<Fwrite>("fwrite");
  if (recording && stream == stdout) {
    calls().push_back({StdioCall::Kind::fwrite, size, count,
                       std::string(static_cast<const char*>(data), size * count),
                       pace_calls().size()});
  }
  return real(data, size, count, stream);
}

extern "C" int fflush(std::FILE* stream) {
  using Fflush = int (*)(std::FILE*);
  static const Fflush real = next_definition<Fflush>("fflush");
  if (recording && stream == stdout) {
    calls().push_back({StdioCall::Kind::fflush, 0, 0, "", pace_calls().size()});
  }
  return real(stream);
}
