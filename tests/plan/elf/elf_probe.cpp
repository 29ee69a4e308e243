// quill_elf_probe FILE: what the plan tool's ELF reader finds in FILE, for
// the tests that patch or compare a program's notes, so that they read them
// as the tool does instead of parsing ELF themselves. One line a note the
// file carries, its descriptor's file offset and its bytes in file order in
// hex:
//   build-id OFFSET HEX
//   run-note OFFSET HEX
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "elf/elf_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quill_elf_probe FILE\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "quill_elf_probe: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  static ElfScratch scratch;  // 32 KiB, off the stack
  ExeFacts facts{};
  read_exe_facts(fd, facts, scratch);
  close(fd);
  if (!facts.elf) {
    std::fprintf(stderr, "quill_elf_probe: %s: not an x86-64 ELF executable\n", argv[1]);
    return 1;
  }
  if (facts.build_id[0] != '\0') {
    std::printf("build-id %llu %s\n", static_cast<unsigned long long>(facts.build_id_offset),
                facts.build_id);
  }
  if (facts.run_id_size != 0) {
    std::printf("run-note %llu ", static_cast<unsigned long long>(facts.run_id_offset));
    const std::size_t kept =
        facts.run_id_size < sizeof facts.run_id ? facts.run_id_size : sizeof facts.run_id;
    for (std::size_t k = 0; k < kept; ++k) {
      std::printf("%02x", facts.run_id[k]);
    }
    std::printf("\n");
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
