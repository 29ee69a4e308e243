// The readers of /proc's formats (stat, io, schedstat, fdinfo, maps, the
// process's own paths), on texts written as proc(5) lays them out, and the
// state letters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "proc/proc_files.h"

namespace {

TEST(WatchProc, ReadsTheKernelsFormats) {
  // A name with spaces and parentheses; flags 4194304 (field 9), utime 250,
  // stime 30, start 987654.
  const std::string stat =
      "4242 (quill (x) y) T 1 4242 4242 0 -1 4194304 100 0 0 0 250 30 0 0 20 0 1 0 987654 "
      "2469888 200 18446744073709551615\n";
  ProcStat s{};
  ASSERT_TRUE(parse_proc_stat(stat.data(), stat.size(), s));
  EXPECT_STREQ(s.comm, "quill (x) y");
  EXPECT_EQ(s.state, 'T');
  EXPECT_EQ(s.utime_ticks, 250u);
  EXPECT_EQ(s.stime_ticks, 30u);
  EXPECT_EQ(s.start_ticks, 987654u);
  EXPECT_EQ(s.flags, 4194304u);
  EXPECT_EQ(s.flags & kernel_thread_flag, 0u);
  EXPECT_EQ(s.children_faults, 0u);
  EXPECT_EQ(s.children_ticks, 0u);
  EXPECT_FALSE(parse_proc_stat("4242 (cut", 9, s));
  // A program a shell exec'd after it had waited for three commands, as
  // /proc showed it: cminflt 311 (field 11), cmajflt 1 (13), cutime 3 (16),
  // cstime 2 (17).
  const std::string after_children =
      "31876 (quillobrantix) S 31870 31870 100 34816 31870 4194560 218 311 1 1 42 0 3 2 20 0 1 0 "
      "5000 2469888 200 18446744073709551615\n";
  ASSERT_TRUE(parse_proc_stat(after_children.data(), after_children.size(), s));
  EXPECT_EQ(s.children_faults, 312u);
  EXPECT_EQ(s.children_ticks, 5u);
  EXPECT_EQ(s.utime_ticks, 42u);
  EXPECT_EQ(s.start_ticks, 5000u);

  // fdinfo's flags are octal: 0100001 is O_WRONLY | O_LARGEFILE.
  std::uint64_t flags = 0;
  const std::string fdinfo = "pos:\t0\nflags:\t0100001\nmnt_id:\t25\nino:\t5\n";
  ASSERT_TRUE(parse_fdinfo_flags(fdinfo.data(), fdinfo.size(), flags));
  EXPECT_EQ(flags, 0100001u);
  EXPECT_FALSE(parse_fdinfo_flags("pos:\t0\nflags:\t09\n", 17, flags));
  EXPECT_FALSE(parse_fdinfo_flags("pos:\t0\n", 7, flags));

  // The paths by which a process names its own /proc entries, and others.
  const struct {
    const char* path;
    const char* own;  // through /proc/4242, or null: not its own
  } paths[] = {
      {"/proc/self/fd/0", "/proc/4242/fd/0"},
      {"/proc/self", "/proc/4242"},
      {"/proc/thread-self/fd/3", "/proc/4242/task/4242/fd/3"},
      {"/dev/stdin", "/proc/4242/fd/0"},
      {"/dev/stdout", "/proc/4242/fd/1"},
      {"/dev/stderr", "/proc/4242/fd/2"},
      {"/dev/fd/7", "/proc/4242/fd/7"},
      {"/dev/fd", "/proc/4242/fd"},
      {"/proc/selfish", nullptr},
      {"/dev/stdin/x", nullptr},
      {"/dev/fdx", nullptr},
      {"/proc/1/fd/0", nullptr},
      {"proc/self/fd/0", nullptr},
  };
  for (const auto& c : paths) {
    char out[64];
    EXPECT_EQ(own_proc_path(c.path, 4242, out, sizeof out), c.own != nullptr) << c.path;
    EXPECT_STREQ(out, c.own != nullptr ? c.own : "") << c.path;
  }
  char tiny[8];
  EXPECT_FALSE(own_proc_path("/dev/stdin", 4242, tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "");
  // kthreadd as /proc shows it: 0x208040, PF_KTHREAD among its flags.
  const std::string kthread = "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 3 0 0 20 0 1 0 1 0 0\n";
  ASSERT_TRUE(parse_proc_stat(kthread.data(), kthread.size(), s));
  EXPECT_NE(s.flags & kernel_thread_flag, 0u);

  const std::string io = "rchar: 5\nwchar: 72\nsyscr: 3\nsyscw: 18\nread_bytes: 0\n";
  ProcIo i{};
  ASSERT_TRUE(parse_proc_io(io.data(), io.size(), i));
  EXPECT_EQ(i.wchar, 72u);
  EXPECT_EQ(i.syscw, 18u);
  EXPECT_FALSE(parse_proc_io("wchar: 1\n", 9, i));

  ProcSchedstat t{};
  ASSERT_TRUE(parse_proc_schedstat("1234567 89 3\n", 13, t));
  EXPECT_EQ(t.cpu_ns, 1234567u);
  EXPECT_EQ(t.wait_ns, 89u);

  // The program's own file from offset 0: not another file's, not a later
  // segment of its own, not the same inode on another device.
  const std::string maps =
      "5600aa000000-5600aa001000 r--p 00000000 fd:02 777 /other\n"
      "5600bb001000-5600bb002000 r-xp 00001000 fd:01 777 /prog\n"
      "5600bb000000-5600bb001000 r--p 00000000 fd:01 777 /prog (deleted)\n"
      "7f0000000000-7f0000001000 r--p 00000000 fd:01 778 /lib\n";
  std::uint64_t start = 0;
  ASSERT_TRUE(find_mapping_start(maps.data(), maps.size(), 0xfd, 1, 777, start));
  EXPECT_EQ(start, 0x5600bb000000u);
  EXPECT_FALSE(find_mapping_start(maps.data(), maps.size(), 0xfd, 3, 777, start));
}

TEST(WatchProc, ReadsNumbersUpToTheLargestWord) {
  // 2^64 - 1 is the largest a 64-bit field holds; 2^64 is one more.
  ProcSchedstat t{};
  ASSERT_TRUE(parse_proc_schedstat("18446744073709551615 89 3\n", 26, t));
  EXPECT_EQ(t.cpu_ns, UINT64_MAX);
  EXPECT_EQ(t.wait_ns, 89u);
  EXPECT_FALSE(parse_proc_schedstat("18446744073709551616 89 3\n", 26, t));
  EXPECT_FALSE(parse_proc_schedstat("99999999999999999999 89 3\n", 26, t));
  ProcIo i{};
  const std::string io = "wchar: 18446744073709551615\nsyscw: 18446744073709551616\n";
  EXPECT_FALSE(parse_proc_io(io.data(), io.size(), i));
}

// The state letters of /proc/PID/stat as proc(5) lists them: T stopped by a
// signal and t by a tracer run no further until continued; Z (zombie) and X
// (dead) have ended; the others (running, sleeping, disk sleep, idle,
// parked, waking) are neither.
TEST(ProcState, StoppedAndEndedByTheStateLetter) {
  struct Case {
    char state;
    bool stopped;
    bool ended;
  };
  const Case cases[] = {
      {'R', false, false}, {'S', false, false}, {'D', false, false}, {'I', false, false},
      {'P', false, false}, {'W', false, false}, {'T', true, false},  {'t', true, false},
      {'Z', false, true},  {'X', false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(process_stopped(c.state), c.stopped) << c.state;
    EXPECT_EQ(process_ended(c.state), c.ended) << c.state;
  }
}

}  // namespace
