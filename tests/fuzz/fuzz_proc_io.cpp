// /proc/PID/io: lines of "name: number", of which two are needed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "proc/proc_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char* text = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  std::memcpy(text, data, size);
  ProcIo io{};
  parse_proc_io(text, size, io);
  std::free(text);
  return 0;
}
