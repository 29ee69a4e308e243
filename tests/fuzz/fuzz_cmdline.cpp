// /proc/PID/cmdline: read through the reader's own descriptor loop from a
// directory that stands in for /proc/PID, then split into arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"
#include "proc/proc_reader.h"

namespace {

WatchedProcess process{};
CommandLine line{};
// In memory where there is a tmpfs: a rewrite of a file on disk costs a
// hundred times more than the read it feeds.
char dir[] = "/dev/shm/fuzz_cmdline.XXXXXX";
char fallback_dir[] = "/tmp/fuzz_cmdline.XXXXXX";
char* used_dir = dir;
int file_fd = -1;

void remove_dir() {
  unlinkat(process.dir_fd, "cmdline", 0);
  rmdir(used_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (mkdtemp(dir) == nullptr) {
    used_dir = fallback_dir;
    FUZZ_CHECK(mkdtemp(fallback_dir) != nullptr);
  }
  process.dir_fd = open(used_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(process.dir_fd >= 0);
  file_fd = openat(process.dir_fd, "cmdline", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  FUZZ_CHECK(file_fd >= 0);
  std::atexit(remove_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_CHECK(ftruncate(file_fd, 0) == 0);
  FUZZ_CHECK(pwrite(file_fd, data, size, 0) == static_cast<ssize_t>(size));
  FUZZ_CHECK(read_command_line(process, line));
  FUZZ_CHECK(!line.too_long);
  FUZZ_CHECK(line.size == size);
  FUZZ_CHECK(std::memcmp(line.bytes, data, size) == 0);
  FUZZ_CHECK(line.bytes[line.size] == '\0');

  // The arguments by another walk: one begins at 0 and after each zero byte,
  // wherever that still lies inside the bytes read.
  std::size_t index = 0;
  for (std::size_t at = 0; at < size; ++index) {
    FUZZ_CHECK(command_argument(line, index) == line.bytes + at);
    const void* zero = std::memchr(data + at, 0, size - at);
    at = zero == nullptr
             ? size
             : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data) + 1;
  }
  FUZZ_CHECK(command_argument(line, index) == nullptr);
  FUZZ_CHECK(command_argument(line, index + 1) == nullptr);
  return 0;
}
