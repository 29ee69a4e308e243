/*
 * Gathers facts about a 64-bit little-endian x86-64 ELF file from an open descriptor: its notes,
 * the address its first byte is loaded at and the address of the counter section. read_exe_facts
 * checks the ELF header, then walks the segments, passing note segments to read_notes, and finally
 * calls read_sections. No failure is reported: a part that cannot be read leaves its fields as the
 * reset at the start set them. Reads go through pread, so the descriptor's position neither
 * matters nor moves.
 */
#include "elf/elf_reader.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "run/run_identity.h"

namespace {

bool pread_exact(int fd, void* buf, std::size_t size, std::uint64_t offset) {
  // off_t is signed, so a larger offset from a damaged header would turn negative in the cast.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    return false;
  }
  return pread(fd, buf, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The notes of one PT_NOTE segment: the GNU build ID and the run's note,
// each the first of its kind.
void read_notes(int fd, const Elf64_Phdr& note, ExeFacts& out) {
  unsigned char buf[2048];
  // Only the first 2048 bytes of a segment are examined; a note reaching past them ends the walk.
  const std::size_t size = note.p_filesz < sizeof buf ? note.p_filesz : sizeof buf;
  if (!pread_exact(fd, buf, size, note.p_offset)) {
    return;
  }
  for (std::size_t at = 0; at + sizeof(Elf64_Nhdr) <= size;) {
    Elf64_Nhdr h;
    std::memcpy(&h, buf + at, sizeof h);
    const std::size_t name_at = at + sizeof h;
    // In size_t, so that a size near 2^32 cannot wrap to a small one.
    const std::size_t desc_at = name_at + ((std::size_t{h.n_namesz} + 3) & ~std::size_t{3});
    // Name and descriptor are each padded to 4 bytes: with a 4-byte name and a 20-byte descriptor,
    // a note at 0 has its descriptor at 16 and its successor at 36.
    const std::size_t next = desc_at + ((std::size_t{h.n_descsz} + 3) & ~std::size_t{3});
    if (next > size || next <= at) {
      return;
    }
    const auto owned_by = [&](const char* owner, std::size_t owner_size) {
      return h.n_namesz == owner_size && std::memcmp(buf + name_at, owner, owner_size) == 0;
    };
    // The owner size of 4 counts the terminating zero. Each ID byte takes two hex digits, and the
    // strict comparison leaves room for the final zero: 20 bytes need 41 characters.
    if (h.n_type == NT_GNU_BUILD_ID && owned_by("GNU", 4) && out.build_id[0] == '\0' &&
        2 * h.n_descsz < sizeof out.build_id) {
      for (std::size_t k = 0; k < h.n_descsz; ++k) {
        std::snprintf(out.build_id + 2 * k, 3, "%02x", buf[desc_at + k]);
      }
      out.build_id_offset = note.p_offset + desc_at;
    } else if (h.n_type == run_note_type && owned_by(run_note_owner, sizeof run_note_owner) &&
               out.run_id_size == 0 && h.n_descsz > 0) {
      // A descriptor of another size is kept as one: it is compared whole,
      // and differs.
      out.run_id_size = h.n_descsz;
      out.run_id_offset = note.p_offset + desc_at;
      std::memcpy(out.run_id, buf + desc_at,
                  h.n_descsz < sizeof out.run_id ? h.n_descsz : sizeof out.run_id);
    }
    at = next;
  }
}

void read_sections(int fd, const Elf64_Ehdr& eh, ExeFacts& out, ElfScratch& scratch) {
  constexpr std::size_t max_sections = sizeof scratch.sections / sizeof scratch.sections[0];
  if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
      eh.e_shnum > max_sections || eh.e_shstrndx >= eh.e_shnum) {
    return;
  }
  Elf64_Shdr* sections = scratch.sections;
  if (!pread_exact(fd, sections, eh.e_shnum * sizeof(Elf64_Shdr), eh.e_shoff)) {
    return;
  }
  char* names = scratch.names;
  const Elf64_Shdr& table = sections[eh.e_shstrndx];
  const std::size_t names_size =
      table.sh_size < sizeof scratch.names ? table.sh_size : sizeof scratch.names;
  if (names_size == 0 || !pread_exact(fd, names, names_size, table.sh_offset)) {
    return;
  }
  // Ends the last name even when the table was cut to the buffer, so strcmp cannot run past it.
  names[names_size - 1] = '\0';
  for (std::size_t k = 0; k < eh.e_shnum; ++k) {
    const Elf64_Shdr& s = sections[k];
    if (s.sh_name < names_size && std::strcmp(names + s.sh_name, counter_section) == 0 &&
        s.sh_type == SHT_PROGBITS && s.sh_size == 8 &&
        (s.sh_flags & (SHF_ALLOC | SHF_WRITE)) == (SHF_ALLOC | SHF_WRITE)) {
      out.has_counter = true;
      out.counter_vaddr = s.sh_addr;
      return;
    }
  }
}

}  // namespace

void read_exe_facts(int fd, ExeFacts& out, ElfScratch& scratch) {
  out = {};
  Elf64_Ehdr eh{};
  if (!pread_exact(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_machine != EM_X86_64 || (eh.e_type != ET_DYN && eh.e_type != ET_EXEC)) {
    return;
  }
  out.elf = true;
  constexpr std::size_t max_segments = 64;
  if (eh.e_phentsize == sizeof(Elf64_Phdr) && eh.e_phnum <= max_segments) {
    Elf64_Phdr segments[max_segments];
    if (pread_exact(fd, segments, eh.e_phnum * sizeof(Elf64_Phdr), eh.e_phoff)) {
      for (std::size_t k = 0; k < eh.e_phnum; ++k) {
        const Elf64_Phdr& s = segments[k];
        // A segment at file offset 0 maps the ELF header itself.
        if (s.p_type == PT_LOAD && s.p_offset == 0 && !out.has_first_load) {
          out.has_first_load = true;
          out.first_load_vaddr = s.p_vaddr;
        } else if (s.p_type == PT_NOTE) {
          read_notes(fd, s, out);
        }
      }
    }
  }
  read_sections(fd, eh, out, scratch);
}
