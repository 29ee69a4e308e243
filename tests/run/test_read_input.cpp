#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "run/run_program.h"

namespace {

// A scratch folder with the files the cases name.
class ReadInputText : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/quill-read-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
  }

  std::string dir_;
};

// What the reader leaves: its count, the text up to the first zero byte, and
// whether the byte in front of the buffer (the block's last byte in the
// program) was left alone, which a count of -1 used as a position would break.
struct Outcome {
  std::size_t count;
  std::string text;
  bool front_untouched;
};

Outcome read_into_area(const char* path) {
  MessageArea area{};
  set_block_byte(area.block, 31, 0x5A);
  for (char& ch : area.text) {
    ch = 'x';
  }
  const std::size_t count = read_input_text(area.text, path);
  return {count, std::string(area.text), block_byte(area.block, 31) == 0x5A};
}

TEST_F(ReadInputText, GivesTheFileTextOrAnEmptyOne) {
  const std::string long_text(300, 'L');
  const std::string high_bytes = "\x80\xC8\xFF";
  struct Case {
    const char* name;
    std::string path;  // "" stands for a missing argument
    std::size_t count;
    std::string text;
  } const cases[] = {
      {"missing argument", "", 0, ""},
      {"no such file", dir_ + "/absent", 0, ""},
      {"a directory (open works, read fails)", dir_, 0, ""},
      {"a failing read (address 0 of this process)", "/proc/self/mem", 0, ""},
      {"an empty file", file("empty", ""), 0, ""},
      {"a short file", file("short", "Hello"), 5, "Hello"},
      {"more than 256 bytes: the first 256", file("long", long_text), 256,
       long_text.substr(0, 256)},
      {"a zero byte ends the text", file("zero", std::string("abc\0def", 7)), 7, "abc"},
      {"bytes 128 to 255 are kept", file("high", high_bytes), 3, high_bytes},
  };
  for (const Case& c : cases) {
    const Outcome got = read_into_area(c.path.empty() ? nullptr : c.path.c_str());
    EXPECT_EQ(got.count, c.count) << c.name;
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_TRUE(got.front_untouched) << c.name;
  }
}

TEST_F(ReadInputText, UnreadableFileGivesAnEmptyTextForAnOrdinaryUser) {
  // Root reads a file of mode 000, so the case runs in a child that has given
  // up root, when the test runs as root.
  const std::string path = file("unreadable", "secret");
  chmod(path.c_str(), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(3);
    }
    const Outcome got = read_into_area(path.c_str());
    _exit(got.count == 0 && got.text.empty() && got.front_untouched ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReadInputDescriptors, ClosesWhatItOpens) {
  // The next descriptor handed out is the lowest free one: if a read left its
  // descriptor open, the following open would get a higher number.
  const int probe_before = dup(0);
  close(probe_before);
  char text[text_capacity + 1];
  read_input_text(text, "/proc/self/mem");
  read_input_text(text, "/");
  read_input_text(text, "/proc/self/status");
  const int probe_after = dup(0);
  close(probe_after);
  EXPECT_EQ(probe_after, probe_before);
}

TEST_F(ReadInputText, AFailedReadLeavesAnEmptyText) {
  // A directory opens and fails its read (EISDIR): the text is "" whatever
  // the buffer held, and the count is the read's -1.
  const int fd = open(dir_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char text[text_capacity + 1];
  for (char& ch : text) ch = 'x';
  EXPECT_EQ(read_text_once(text, fd), -1);
  close(fd);
  EXPECT_EQ(text[0], '\0');
}

}  // namespace
