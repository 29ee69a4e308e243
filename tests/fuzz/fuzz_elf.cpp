// The executable's ELF headers, notes and section headers, read with pread
// as from the program's file: the input is the whole file, in a memfd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "elf/elf_reader.h"
#include "fuzz_check.h"

namespace {

int file_fd = -1;
ElfScratch scratch;

bool is_hex(const char* s) {
  for (; *s != '\0'; ++s) {
    if (!((*s >= '0' && *s <= '9') || (*s >= 'a' && *s <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  file_fd = memfd_create("fuzz_elf", MFD_CLOEXEC);
  FUZZ_CHECK(file_fd >= 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_CHECK(ftruncate(file_fd, 0) == 0);
  FUZZ_CHECK(pwrite(file_fd, data, size, 0) == static_cast<ssize_t>(size));
  ExeFacts facts;
  std::memset(&facts, 0x5a, sizeof facts);
  read_exe_facts(file_fd, facts, scratch);
  // A build ID is whole bytes in hex, held with its zero byte; nothing is
  // found in a file that is not the kind read.
  const void* build_id_end = std::memchr(facts.build_id, '\0', sizeof facts.build_id);
  FUZZ_CHECK(build_id_end != nullptr);
  FUZZ_CHECK(std::strlen(facts.build_id) % 2 == 0 && is_hex(facts.build_id));
  if (!facts.elf) {
    FUZZ_CHECK(!facts.has_counter && !facts.has_first_load && facts.build_id[0] == '\0' &&
               facts.run_id_size == 0);
  }
  // What was found lies inside the file, where the reader says it does.
  FUZZ_CHECK(facts.run_id_size <= size);
  if (facts.run_id_size > 0) {
    FUZZ_CHECK(facts.run_id_offset <= size - facts.run_id_size);
    const std::size_t kept =
        facts.run_id_size < sizeof facts.run_id ? facts.run_id_size : sizeof facts.run_id;
    FUZZ_CHECK(std::memcmp(facts.run_id, data + facts.run_id_offset, kept) == 0);
  }
  if (facts.build_id[0] != '\0') {
    const std::size_t bytes = std::strlen(facts.build_id) / 2;
    FUZZ_CHECK(bytes <= size && facts.build_id_offset <= size - bytes);
    char hex[3];
    for (std::size_t k = 0; k < bytes; ++k) {
      std::snprintf(hex, sizeof hex, "%02x", data[facts.build_id_offset + k]);
      FUZZ_CHECK(std::memcmp(hex, facts.build_id + 2 * k, 2) == 0);
    }
  }
  return 0;
}
