// /proc/PID/stat as the kernel might write it, and as it could be misread.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"
#include "proc/proc_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, unterminated, so that a read past the
  // end is reported.
  char* text = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  std::memcpy(text, data, size);
  ProcStat s{};
  std::memset(&s.comm, 'x', sizeof s.comm);
  if (parse_proc_stat(text, size, s)) {
    // The name is cut to its field, and the state is a byte after the
    // last ')' (which exists in the text).
    FUZZ_CHECK(std::memchr(s.comm, '\0', sizeof s.comm) != nullptr);
    FUZZ_CHECK(std::memchr(text, ')', size) != nullptr);
  }
  std::free(text);
  return 0;
}
