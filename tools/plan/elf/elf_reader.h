// Reading an executable file from outside: its ELF header, the notes of its
// program headers (the GNU build ID and the run's note) and one section by
// name, with pread only.
#pragma once

#include <elf.h>

#include <cstddef>
#include <cstdint>

#include "common/spin_count_section.h"

// The section that holds spin_wait's counter, alone (src/common/spin_wait.cpp).
// Section headers survive strip, so it is found in an installed program too;
// a program that carries it is a build of quillobrantix.
inline constexpr const char* counter_section = QUILL_SPIN_COUNT_SECTION;

// What the tool needs from an executable file.
struct ExeFacts {
  bool elf;          // a 64-bit little-endian x86-64 executable
  bool has_counter;  // it carries counter_section, 8 bytes, allocated, writable
  std::uint64_t counter_vaddr;
  bool has_first_load;  // a loadable segment starting at file offset 0
  std::uint64_t first_load_vaddr;
  char build_id[2 * 32 + 1];      // the GNU build ID in hex, "" when it has none
  std::uint64_t build_id_offset;  // where its bytes lie in the file
  // The descriptor of the run's note (src/run/run_identity.h): its size (0
  // when the file carries no such note), its first bytes and where it lies
  // in the file.
  std::size_t run_id_size;
  unsigned char run_id[32];
  std::uint64_t run_id_offset;
};

// Room for a file's section headers and their names while it is read.
struct ElfScratch {
  Elf64_Shdr sections[256];
  char names[16384];
};

// Reads the ELF header, the program headers (their notes hold the build ID
// and the run's fingerprint) and the section headers of the file open on fd,
// with pread only, the section headers into scratch.
void read_exe_facts(int fd, ExeFacts& out, ElfScratch& scratch);
