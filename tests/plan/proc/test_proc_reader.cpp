// Opening a process before or inside its exec. A fork is its parent's
// program until it execs (a shell's child of `prog & pid=$!` for a moment),
// and exec sets the new executable before it maps the program and lays out
// the arguments, so a tool that looks in between sees the program's path
// with no mapping of it and a command line of no bytes. These tests build
// copies of /proc/PID as it reads at those moments (the files a /proc
// directory holds, the executable a link to a real program) and open them
// as the tool opens /proc/PID.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "proc/proc_reader.h"

namespace {

// A user process, sleeping, started at tick 987654, with the flags given:
// 0x400100 as an exec'd program's (neither PF_KTHREAD nor PF_FORKNOEXEC),
// 0x400140 as a fork's that has not exec'd (PF_FORKNOEXEC, 0x40).
constexpr const char* execd_flags = "4194560";
constexpr const char* forked_flags = "4194624";
std::string stat_line(const char* flags = execd_flags) {
  return std::string("4242 (quillobrantix) S 1 4242 4242 0 -1 ") + flags +
         " 100 0 0 0 0 0 0 0 20 0 1 0 987654 2469888 200 18446744073709551615\n";
}
const std::string stack_only = "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n";
const std::string arguments("quillobrantix\0sample.txt\0", 25);
const std::string shell_arguments("sh\0", 3);

// A program that carries no counter: this test's own.
std::string other_program() { return std::filesystem::read_symlink("/proc/self/exe"); }

class ProcCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/quill-proc-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    write("stat", stat_line());
    ASSERT_TRUE(link_exe(QUILL_PROGRAM_FILE));
    ASSERT_EQ(symlink("/", (dir + "/cwd").c_str()), 0);
    ASSERT_EQ(symlink("/", (dir + "/root").c_str()), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes the file whole and puts it in place at once, as a reader of the
  // directory must never see half of it.
  void write(const char* file, const std::string& text) const {
    const std::string path = dir + "/" + file;
    {
      std::ofstream out(path + ".new", std::ios::binary);
      out << text;
    }
    std::rename((path + ".new").c_str(), path.c_str());
  }

  // Points the executable's link at target (none: removes it), at once as
  // the files are written. Returns: whether it could.
  bool link_exe(const std::string& target) const {
    const std::string link = dir + "/exe";
    if (target.empty()) {
      return unlink(link.c_str()) == 0 || errno == ENOENT;
    }
    return symlink(target.c_str(), (link + ".new").c_str()) == 0 &&
           std::rename((link + ".new").c_str(), link.c_str()) == 0;
  }

  // The maps line of the program loaded at 0x5600bb000000 (or at start), by
  // the device and inode of the file itself.
  static std::string program_mapping(const char* start = "5600bb000000",
                                     const char* end = "5600bb001000") {
    struct stat st {};
    EXPECT_EQ(stat(QUILL_PROGRAM_FILE, &st), 0);
    char line[256];
    std::snprintf(line, sizeof line, "%s-%s r--p 00000000 %02x:%02x %lu %s\n", start, end,
                  major(st.st_dev), minor(st.st_dev), static_cast<unsigned long>(st.st_ino),
                  QUILL_PROGRAM_FILE);
    return line;
  }

  // Runs read() with a deadline of its own: what it guards is bounded (the
  // wait for a starting process at exec_wait_tries steps of
  // exec_wait_step_ns, 1 s; a command line's reads at cmdline_capacity), so
  // one that takes 5 s has lost its bound, and fails here by an assertion
  // where it would hang until the test's timeout.
  template <typename Result, typename Read>
  static Result within_5_s(const char* what, Read read) {
    std::promise<Result> done;
    std::future<Result> outcome = done.get_future();
    std::thread reader([&] { done.set_value(read()); });
    if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << what << " did not end within 5 s";
      std::fflush(stdout);
      std::_Exit(1);
    }
    reader.join();
    return outcome.get();
  }

  // open_started_process_dir on the copy, under that deadline.
  OpenOutcome open_started() {
    return within_5_s<OpenOutcome>("the wait for a starting process", [&] {
      return open_started_process_dir(dir.c_str(), 4242, p, error, scratch);
    });
  }

  // exec done: the arguments laid out, the program mapped.
  void finish_exec() const {
    write("maps", program_mapping() + stack_only);
    write("cmdline", arguments);
  }

  std::string dir;
  WatchedProcess p{};
  ProcScratch scratch{};
  int error = 0;
};

TEST_F(ProcCopy, TellsAProcessBeforeOrInsideExecFromOneDoneOrEnding) {
  struct Case {
    const char* flags;
    std::string cmdline;
    std::string maps;
    std::string exe;  // the executable's link: empty for none
    bool starting;
    bool mapped;
    bool ending;
  };
  const std::string program = QUILL_PROGRAM_FILE;
  const Case cases[] = {
      // The executable set, nothing else yet: inside exec.
      {execd_flags, "", stack_only, program, true, false, false},
      // Done: an argv[0] and an argument, the program mapped.
      {execd_flags, arguments, program_mapping() + stack_only, program, false, true, false},
      // An empty argv[0] is still one byte: exec is done.
      {execd_flags, std::string("\0", 1), program_mapping(), program, false, true, false},
      // Forked and still the shell: it may exec a run yet.
      {forked_flags, shell_arguments, stack_only, other_program(), true, false, false},
      // Exec'd into another program: no run, and no longer starting.
      {execd_flags, shell_arguments, stack_only, other_program(), false, false, false},
      // A fork of a run is a run, and is read as one.
      {forked_flags, arguments, program_mapping(), program, false, true, false},
      // No executable and no command line: its memory is going, it is ending.
      {execd_flags, "", "", "", false, false, true},
      // A kernel thread (kthreadd's flags, 0x208040: PF_KTHREAD, and
      // PF_FORKNOEXEC as well) never had an executable: no run, neither
      // ending nor starting.
      {"2129984", "", "", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "flags " << c.flags << ", command line of " << c.cmdline.size() << " bytes");
    write("stat", stat_line(c.flags));
    write("cmdline", c.cmdline);
    write("maps", c.maps);
    ASSERT_TRUE(link_exe(c.exe));
    ASSERT_EQ(open_process_dir(dir.c_str(), 4242, p, error, scratch), OpenOutcome::ok) << error;
    EXPECT_EQ(p.starting, c.starting);
    EXPECT_EQ(p.counter_mapped, c.mapped);
    EXPECT_EQ(p.ending, c.ending);
    close_process(p);
  }
}

TEST_F(ProcCopy, AProcessInsideExecIsOpenedOnceItsExecIsDone) {
  write("cmdline", "");
  write("maps", stack_only);
  // The loader finishes while the tool waits: 30 ms is six of its steps.
  std::thread loader([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    finish_exec();
  });
  const OpenOutcome got = open_started();
  loader.join();
  ASSERT_EQ(got, OpenOutcome::ok) << error;
  EXPECT_FALSE(p.starting);
  EXPECT_TRUE(p.counter_mapped);
  close_process(p);
}

TEST_F(ProcCopy, AForkIsOpenedOnceItHasExecdTheProgram) {
  // Still the shell that forked it, then the program.
  write("stat", stat_line(forked_flags));
  write("cmdline", shell_arguments);
  write("maps", stack_only);
  ASSERT_TRUE(link_exe(other_program()));
  // exec as the kernel orders it: a new memory (no command line, no
  // mapping) with the new executable, then the program mapped and the
  // arguments laid out.
  bool linked = false;
  std::thread exec([this, &linked] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    write("cmdline", "");
    write("maps", stack_only);
    linked = link_exe(QUILL_PROGRAM_FILE);
    write("stat", stat_line());
    finish_exec();
  });
  const OpenOutcome got = open_started();
  exec.join();
  ASSERT_TRUE(linked);
  ASSERT_EQ(got, OpenOutcome::ok) << error;
  EXPECT_FALSE(p.starting);
  EXPECT_TRUE(p.exe.has_counter);
  EXPECT_TRUE(p.counter_mapped);
  close_process(p);
}

TEST_F(ProcCopy, AProcessThatNeverLaysOutItsArgumentsIsTakenAsItIs) {
  // A command line with no byte at all for good (an empty argv on an older
  // kernel): the wait ends, and the process is read as it stands.
  write("cmdline", "");
  write("maps", program_mapping());
  ASSERT_EQ(open_started(), OpenOutcome::ok);
  EXPECT_TRUE(p.starting);
  EXPECT_TRUE(p.counter_mapped);
  close_process(p);
}

TEST_F(ProcCopy, ACommandLineThatCannotBeReadIsNotWaitedFor) {
  // Its executable set and no mapping of it, as inside exec, but the
  // command line fails to read (here a directory: EISDIR), where inside exec
  // it reads as no bytes: no exec is under way that a wait would see end.
  ASSERT_EQ(mkdir((dir + "/cmdline").c_str(), 0755), 0);
  write("maps", stack_only);
  ASSERT_EQ(open_started(), OpenOutcome::ok) << error;
  EXPECT_FALSE(p.starting);
  close_process(p);
}

TEST_F(ProcCopy, AMemoryThatReadsNoBytesIsAnEndingProcess) {
  // The counter is read from mem at the program's mapping plus the
  // counter's offset; a process whose memory is gone reads 0 bytes there.
  // Mapped low (at 16 MiB), so that the copy of mem, a sparse file, can
  // hold a word there.
  write("cmdline", arguments);
  write("maps", program_mapping("1000000", "1001000") + stack_only);
  const struct {
    bool word;  // mem holds the counter's word, else nothing
    bool counter_ok, ending;
  } cases[] = {{true, true, false}, {false, false, true}};
  for (const auto& c : cases) {
    write("mem", "");
    ASSERT_EQ(open_process_dir(dir.c_str(), 4242, p, error, scratch), OpenOutcome::ok) << error;
    ASSERT_TRUE(p.counter_mapped);
    ASSERT_GE(p.mem_fd, 0);
    const std::uint64_t word = 123456789;
    if (c.word) {
      const int fd = open((dir + "/mem").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, &word, sizeof word, static_cast<off_t>(p.counter_address)),
                static_cast<ssize_t>(sizeof word));
      close(fd);
    }
    ProcSample sample{};
    ASSERT_TRUE(sample_process(p, sample));
    EXPECT_EQ(sample.counter_ok, c.counter_ok) << c.word;
    EXPECT_EQ(sample.ending, c.ending) << c.word;
    if (c.counter_ok) {
      EXPECT_EQ(sample.counter, word);
    }
    close_process(p);
  }
}

TEST_F(ProcCopy, ACommandLineOverItsCapacityIsTooLongAndNamesNoInput) {
  // cmdline_capacity bytes and one more: flagged, never cut silently, and
  // no argument taken from what was held.
  const struct {
    std::size_t size;
    bool too_long;
  } cases[] = {{arguments.size(), false}, {cmdline_capacity, false}, {cmdline_capacity + 1, true}};
  for (const auto& c : cases) {
    std::string line = arguments;
    line.resize(c.size, 'x');
    write("cmdline", line);
    ASSERT_EQ(open_process_dir(dir.c_str(), 4242, p, error, scratch), OpenOutcome::ok) << error;
    CommandLine command{};
    ASSERT_TRUE(within_5_s<bool>("reading the command line",
                                 [&] { return read_command_line(p, command); }));
    EXPECT_EQ(command.too_long, c.too_long) << c.size;
    EXPECT_EQ(command.size, cmdline_capacity < c.size ? cmdline_capacity : c.size);
    EXPECT_STREQ(command_argument(command, 0), "quillobrantix");
    if (c.too_long) {
      EXPECT_EQ(command_argument(command, 1), nullptr);
    } else {
      EXPECT_STREQ(command_argument(command, 1), "sample.txt");
    }
    free_command_line(command);
    close_process(p);
  }
}

}  // namespace
