// /proc/PID/maps, searched for the mapping of one file from its start.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "proc/proc_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char* text = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  std::memcpy(text, data, size);
  // The file looked for is the one the first line names, as sscanf reads
  // it, so that the fuzzer reaches a match as well as a miss; and one no
  // line names.
  char first[256];
  const std::size_t n = size < sizeof first - 1 ? size : sizeof first - 1;
  std::memcpy(first, data, n);
  first[n] = '\0';
  unsigned major_number = 0;
  unsigned minor_number = 0;
  unsigned long long inode = 0;
  std::uint64_t start = 0;
  if (std::sscanf(first, "%*x-%*x %*s %*x %x:%x %llu", &major_number, &minor_number, &inode) == 3) {
    find_mapping_start(text, size, major_number, minor_number, inode, start);
  }
  find_mapping_start(text, size, 0xfd, 1, 777, start);
  std::free(text);
  return 0;
}
