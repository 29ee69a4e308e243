/*
 * Writes the tool's messages to standard error; both variadic entry points pack their arguments
 * into a va_list for one shared routine, so the name in front and the closing newline stay the
 * same.
 */
#include "format/complain.h"

#include <cstdarg>
#include <cstdio>

namespace {

void say_line(const char* format, std::va_list args) {
  std::fprintf(stderr, "%s: ", tool_name);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

void say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  say_line(format, args);
  va_end(args);
}

int fail(int status, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  say_line(format, args);
  va_end(args);
  if (status == status_misuse) {
    std::fprintf(stderr, "Try '%s --help' for more information.\n", tool_name);
  }
  return status;
}
