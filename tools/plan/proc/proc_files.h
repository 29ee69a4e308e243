// The parsers of the /proc files the watch reads, one a kind of file: each
// takes the file's text as read and fills a record, or fails.
#pragma once

#include <cstddef>
#include <cstdint>

struct ProcStat {
  char state;           // R, S, D, T, t, Z, X, ...
  char comm[17];        // the command name, at most 15 bytes
  std::uint64_t flags;  // the kernel's PF_* flags of the task
  std::uint64_t utime_ticks;
  std::uint64_t stime_ticks;
  std::uint64_t start_ticks;  // since boot, in clock ticks
};

// Parses /proc/PID/stat. The name in parentheses may itself hold spaces and
// parentheses, so the fields are counted from the last ')'.
bool parse_proc_stat(const char* text, std::size_t size, ProcStat& out);

// PF_KTHREAD: a kernel thread, which has no executable and no memory of its
// own. Any other process that has lost them is ending: its memory is being
// torn down while /proc still lists it.
inline constexpr std::uint64_t kernel_thread_flag = 0x00200000;

// PF_FORKNOEXEC: forked and not yet exec'd. The shell's child of
// `quillobrantix text & pid=$!` is one for a moment, still the shell.
inline constexpr std::uint64_t fork_no_exec_flag = 0x00000040;

struct ProcIo {
  std::uint64_t wchar;  // bytes its write calls have written
  std::uint64_t syscw;  // write calls, failed ones included
};

bool parse_proc_io(const char* text, std::size_t size, ProcIo& out);

struct ProcSchedstat {
  std::uint64_t cpu_ns;   // time on a CPU
  std::uint64_t wait_ns;  // time runnable but waiting for a CPU
};

bool parse_proc_schedstat(const char* text, std::size_t size, ProcSchedstat& out);

// Returns: whether /proc/PID/maps (text) maps the file (dev_major,
// dev_minor, inode) from file offset 0, with the mapping's start in start.
bool find_mapping_start(const char* text, std::size_t size, unsigned dev_major, unsigned dev_minor,
                        std::uint64_t inode, std::uint64_t& start);
