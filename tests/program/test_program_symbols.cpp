// The program carries the mixers and the numeric kernels as callable
// routines although nothing on its run calls them: their functions must be in
// the executable's symbol table, not dropped by the linker. And the program
// is linked against the libraries it uses and no others.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<char> read_file(const char* path) {
  std::vector<char> bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return bytes;
}

template <typename T>
bool read_at(const std::vector<char>& bytes, std::size_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// Calls each(section, linked) for every section of the given type in the
// ELF64 file, with the section its sh_link names (a symbol table's or a
// dynamic section's string table); nothing when the file is not such an ELF
// file. A section whose linked header cannot be read is passed over.
template <typename Each>
void for_each_section(const std::vector<char>& bytes, std::uint32_t type, Each each) {
  Elf64_Ehdr eh{};
  if (!read_at(bytes, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64) {
    return;
  }
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr section{};
    if (!read_at(bytes, eh.e_shoff + i * sizeof(Elf64_Shdr), section) || section.sh_type != type)
      continue;
    Elf64_Shdr linked{};
    if (!read_at(bytes, eh.e_shoff + section.sh_link * sizeof(Elf64_Shdr), linked)) continue;
    each(section, linked);
  }
}

// The functions defined in the ELF64 file's static symbol table (.symtab),
// by name, with their addresses; empty when the file is not such an ELF file
// or is stripped.
std::map<std::string, std::uint64_t> defined_functions(const std::vector<char>& bytes) {
  std::map<std::string, std::uint64_t> names;
  for_each_section(bytes, SHT_SYMTAB, [&](const Elf64_Shdr& sym, const Elf64_Shdr& str) {
    for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= sym.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym s{};
      if (!read_at(bytes, sym.sh_offset + off, s)) break;
      if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF ||
          s.st_name >= str.sh_size)
        continue;
      const char* name = bytes.data() + str.sh_offset + s.st_name;
      names[std::string(name, strnlen(name, str.sh_size - s.st_name))] = s.st_value;
    }
  });
  return names;
}

// The names of the shared libraries the ELF64 file needs (its DT_NEEDED
// entries), in their order; empty when the file has no dynamic section.
std::vector<std::string> needed_libraries(const std::vector<char>& bytes) {
  std::vector<std::string> names;
  for_each_section(bytes, SHT_DYNAMIC, [&](const Elf64_Shdr& dyn, const Elf64_Shdr& str) {
    for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= dyn.sh_size; off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d{};
      if (!read_at(bytes, dyn.sh_offset + off, d) || d.d_tag == DT_NULL) break;
      if (d.d_tag != DT_NEEDED || d.d_un.d_val >= str.sh_size) continue;
      const char* name = bytes.data() + str.sh_offset + d.d_un.d_val;
      names.push_back(std::string(name, strnlen(name, str.sh_size - d.d_un.d_val)));
    }
  });
  return names;
}

TEST(ProgramLibraries, TheProgramAndThePlanToolNeedOnlyLibcLibmAndLibgcc) {
  // libc for the system calls and the output, libm for fminl, fmaxl and
  // lroundf (and the tool's forecasts), libgcc_s for binary128 arithmetic
  // (__addtf3 and the others); the C++ runtime (libstdc++.so.6) supplies
  // nothing either uses, so it must not be loaded: some 1 MB more resident.
  const std::set<std::string> expected = {"libc.so.6", "libm.so.6", "libgcc_s.so.1"};
  for (const char* file : {QUILL_PROGRAM, QUILL_PLAN_TOOL}) {
    std::vector<std::string> needed = needed_libraries(read_file(file));
#ifdef QUILL_SANITIZED
    // That build alone adds the sanitizers' runtimes, and the C++ runtime
    // they need.
    std::erase_if(needed, [](const std::string& name) {
      return name.starts_with("libasan.so.") || name.starts_with("libubsan.so.") ||
             name == "libstdc++.so.6";
    });
#endif
    EXPECT_EQ(std::set<std::string>(needed.begin(), needed.end()), expected)
        << file << ": " << testing::PrintToString(needed);
    EXPECT_EQ(needed.size(), expected.size()) << file << ": " << testing::PrintToString(needed);
  }
}

TEST(ProgramSymbols, TheProgramDefinesTheMixersAndTheKernels) {
  const std::map<std::string, std::uint64_t> names = defined_functions(read_file(QUILL_PROGRAM));
  ASSERT_FALSE(names.empty()) << "no symbol table read from " << QUILL_PROGRAM;
  // Itanium C++ ABI names, which also pin the namespace and the signatures
  // (N13quillobrantix...E a name in it, NS_ a later one, S_ standing for the
  // namespace): mix_by_ratio(WordBlock&), mix_by_roots(WordBlock&),
  // complement_product(unsigned long, unsigned long), quad_sqrt(__float128),
  // and the callable forms mix_by_ratio_pass(WordBlock&, unsigned long) and
  // mix_by_roots_bounded(WordBlock&, DrawSource, unsigned long).
  for (const char* name :
       {"_ZN13quillobrantix12mix_by_ratioERNS_9WordBlockE",
        "_ZN13quillobrantix12mix_by_rootsERNS_9WordBlockE",
        "_ZN13quillobrantix18complement_productEmm", "_ZN13quillobrantix9quad_sqrtEg",
        "_ZN13quillobrantix17mix_by_ratio_passERNS_9WordBlockEm",
        "_ZN13quillobrantix20mix_by_roots_boundedERNS_9WordBlockENS_10DrawSourceEm"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
}

TEST(ProgramSymbols, TheWaitsAndThePlanToolsCopiesStartOn64ByteBoundaries) {
  // Where a wait's loop falls within 64-byte blocks of code changes its
  // speed, and the plan tool forecasts the program's waits by timing its own
  // copies of spin_wait and xor_wait: aligned alike, the loops fall alike.
  const std::map<std::string, std::uint64_t> program = defined_functions(read_file(QUILL_PROGRAM));
  const std::map<std::string, std::uint64_t> plan = defined_functions(read_file(QUILL_PLAN_TOOL));
  for (const auto& [names, name] :
       {std::pair{&program, "_Z9spin_waitm"}, std::pair{&program, "_Z8xor_waitRVmji"},
        std::pair{&plan, "_ZN12program_copy9spin_waitEm"},
        std::pair{&plan, "_ZN12program_copy8xor_waitERVmji"}}) {
    const auto it = names->find(name);
    ASSERT_NE(it, names->end()) << name;
    EXPECT_EQ(it->second % 64, 0u) << name << " at " << it->second;
  }
}

}  // namespace
