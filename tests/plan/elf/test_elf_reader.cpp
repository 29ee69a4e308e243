// The ELF reader on the synthesized files of tests/fuzz/make_seeds.py: what
// makes a program a build of the run (its counter's section, 8 bytes,
// allocated and writable) and which note is the run's (its owner whole, the
// first one only). Each file differs from minimal_run in one thing, so each
// row's expected facts are minimal_run's but for that thing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "elf/elf_reader.h"

namespace {

TEST(ElfReader, TakesOnlyTheRunsCounterAndTheRunsFirstNote) {
  const struct {
    const char* file;
    bool has_counter;
    std::size_t run_id_size;
    unsigned char first_byte;  // of the run note's descriptor, in file order
  } cases[] = {
      {"minimal_run", true, 8, 0xEF},  // 0x0123456789ABCDEF, little-endian
      {"counter_of_4_bytes", false, 8, 0xEF}, {"counter_read_only", false, 8, 0xEF},
      {"owner_prefix", true, 0, 0},           {"owner_shorter", true, 0, 0},
      {"two_run_notes", true, 8, 0xEF},  // the first, not 0xFEDCBA9876543210
  };
  static ElfScratch scratch;  // 32 KiB, off the stack
  for (const auto& c : cases) {
    const std::string path = std::string(QUILL_ELF_SEEDS) + "/" + c.file;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ExeFacts facts{};
    read_exe_facts(fd, facts, scratch);
    close(fd);
    EXPECT_TRUE(facts.elf) << c.file;
    EXPECT_EQ(facts.has_counter, c.has_counter) << c.file;
    EXPECT_EQ(facts.run_id_size, c.run_id_size) << c.file;
    if (c.run_id_size != 0) {
      EXPECT_EQ(facts.run_id[0], c.first_byte) << c.file;
    }
  }
}

}  // namespace
