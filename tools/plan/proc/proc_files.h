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
  // What the children it has waited for took: their page faults (cminflt
  // and cmajflt) and CPU time (cutime and cstime). Every process that ran
  // faults, so any of them above 0 means that it has reaped children, whose
  // I/O the kernel adds to its own.
  std::uint64_t children_faults;
  std::uint64_t children_ticks;
};

// Parses /proc/PID/stat. The name in parentheses may itself hold spaces and
// parentheses, so the fields are counted from the last ')'.
bool parse_proc_stat(const char* text, std::size_t size, ProcStat& out);

// Returns: whether a process in this state (ProcStat::state) is stopped, by
// a signal (T) or by a tracer (t): it runs no further until it is continued.
inline bool process_stopped(char state) { return state == 'T' || state == 't'; }

// Returns: whether a process in this state has ended: a zombie (Z) or dead
// (X), whatever /proc still shows of it.
inline bool process_ended(char state) { return state == 'Z' || state == 'X'; }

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

// Parses the open flags (octal, O_ACCMODE among them) of /proc/PID/fdinfo/N.
bool parse_fdinfo_flags(const char* text, std::size_t size, std::uint64_t& flags);

struct ProcSchedstat {
  std::uint64_t cpu_ns;   // time on a CPU
  std::uint64_t wait_ns;  // time runnable but waiting for a CPU
};

bool parse_proc_schedstat(const char* text, std::size_t size, ProcSchedstat& out);

// Returns: whether /proc/PID/maps (text) maps the file (dev_major,
// dev_minor, inode) from file offset 0, with the mapping's start in start.
bool find_mapping_start(const char* text, std::size_t size, unsigned dev_major, unsigned dev_minor,
                        std::uint64_t inode, std::uint64_t& start);

// Returns: whether `path`, as process `pid` opens it, names one of its own
// /proc entries whatever the root it is followed from: /proc/self and
// /proc/thread-self (the program has one thread), /dev/stdin, /dev/stdout,
// /dev/stderr and /dev/fd, which lead there. Read by this tool through its
// own root, those would be this tool's; out gets the path through
// /proc/PID instead (false and out empty when it does not fit).
bool own_proc_path(const char* path, int pid, char* out, std::size_t size);
