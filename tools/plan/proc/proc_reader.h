// Reading a running process from outside, through /proc only: its state and
// times, its output counts, its executable and, where the kernel lets this
// process read it (same user, or root), the busy-wait counter in its memory.
// Nothing here signals, stops, traces or writes the process: /proc/PID/mem is
// opened read-only and read with pread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "elf/elf_reader.h"
#include "proc/proc_files.h"

struct ProcSample {
  ProcStat stat;
  double boot_seconds;  // CLOCK_BOOTTIME, the clock start_ticks count on
  double real_seconds;  // CLOCK_REALTIME, for dates
  bool schedstat_ok;
  ProcSchedstat schedstat;
  bool io_ok;
  ProcIo io;
  bool counter_ok;
  std::uint64_t counter;  // the counter word as read (it wraps at 2^64)
  int counter_errno;
  bool ending;  // its memory read returned no bytes: it has none left
  // Its write count is no count of its own writes: its standard output
  // takes none (see WatchedProcess), or the counters hold the I/O of
  // children it reaped before it exec'd the program (stat's children_*).
  bool output_unwritable;
  bool io_of_children;
};

// The most of a command line that is kept: the kernel takes at most 6 MiB
// of arguments and environment together at exec (three quarters of its
// 8 MiB stack limit, whatever the rlimit). A longer one (a process can move
// its arguments) is said to be too long, never cut silently.
inline constexpr std::size_t cmdline_capacity = std::size_t{8} << 20;

// A process opened for watching: descriptors kept open on its /proc entries,
// so that each sample is a few preads and none of them can reach another
// process that later gets the same PID.
struct WatchedProcess {
  pid_t pid;
  int dir_fd;
  int stat_fd;
  int schedstat_fd;
  int io_fd;
  int mem_fd;
  int io_errno;   // why io_fd is -1
  int mem_errno;  // why mem_fd is -1, or why the counter cannot be found
  ProcStat first;
  // The executable: its path as the kernel shows it, and what it carries.
  int exe_errno;  // why it cannot be read (0: it was read)
  char exe_path[4096];
  ExeFacts exe;
  int maps_errno;
  bool counter_mapped;
  std::uint64_t counter_address;
  // Its working directory, and whether its root can be followed (another
  // user's cannot).
  int root_errno;
  int cwd_errno;
  char cwd[4096];
  // Its standard output is closed, or open for reading only: every write
  // fails before the kernel counts it, so that its write count stands still
  // while it goes through the banner. Not known (false) where its file
  // descriptors cannot be read.
  bool output_unwritable;
  // The executable or the command line has gone while the process is still
  // listed, and it is no kernel thread: it is ending.
  bool ending;
  // Not yet running its program: forked and not yet exec'd, and no run
  // (it may be about to become one), or caught inside exec (its new
  // executable set, its arguments not yet laid out, its program perhaps
  // not yet mapped).
  bool starting;
};

enum class OpenOutcome {
  ok,
  no_such_process,
  zombie,            // ended, not yet reaped
  ended_while_read,  // gone, or its start time changed, while it was read
  unreadable,        // even /proc/PID/stat cannot be read; errno in open_errno
};

// Room for what open_process_dir reads once: the executable's section headers
// and the process's /proc/PID/maps.
struct ProcScratch {
  ElfScratch elf;
  char maps[65536];
};

// Opens the process's /proc entries in directory `dir` (/proc/PID, or a
// copy of one) and reads what does not change: its executable, where the
// counter is mapped, and its working directory. Its start time is read
// before and after; a change, or a process that ends meanwhile, is
// ended_while_read. What cannot be read is noted in the *_errno fields and
// left out.
OpenOutcome open_process_dir(const char* dir, pid_t pid, WatchedProcess& p, int& open_errno,
                             ProcScratch& scratch);

// open_process_dir on /proc/PID.
OpenOutcome open_process(pid_t pid, WatchedProcess& p, int& open_errno, ProcScratch& scratch);

// How long a starting process is waited for: a shell's child execs within
// milliseconds of its fork, and the loader's work from setting the
// executable to laying out the arguments takes well under one.
inline constexpr int exec_wait_tries = 200;
inline constexpr long exec_wait_step_ns = 5'000'000;

// Opens as open_process_dir does, and a starting process again every
// exec_wait_step_ns until it is not, at most exec_wait_tries times in all;
// one still starting then (a fork that never execs, an argv so empty that
// the command line has no byte) is taken as it is.
OpenOutcome open_started_process_dir(const char* dir, pid_t pid, WatchedProcess& p, int& open_errno,
                                     ProcScratch& scratch);

// open_started_process_dir on /proc/PID.
OpenOutcome open_started_process(pid_t pid, WatchedProcess& p, int& open_errno,
                                 ProcScratch& scratch);

// Reads one sample: stat, schedstat, io and the counter, then stat once
// more. Returns: false when the process has ended (a zombie included) or its
// start time is no longer the one it had when opened.
bool sample_process(const WatchedProcess& p, ProcSample& s);

void close_process(WatchedProcess& p);

// A command line: the arguments, each ended by a zero byte. Kept apart from
// WatchedProcess, whose record stays small enough to be copied and reset.
// Its bytes are allocated as the command line needs them, up to
// cmdline_capacity, so that a short one (as a run's is) costs a page, not
// megabytes of address space; a zeroed record holds none yet.
struct CommandLine {
  char* bytes;  // size bytes and a zero byte; null until read
  std::size_t capacity;
  std::size_t size;
  bool too_long;  // longer than cmdline_capacity: the rest is not read
};

// Reads the opened process's command line to its end, in as many reads as
// the kernel hands it out in. One that cannot be read is left empty.
// Returns: false (errno ENOMEM) when its bytes cannot be allocated; out is
// then an empty command line.
bool read_command_line(const WatchedProcess& p, CommandLine& out);

// Gives back the command line's bytes; the record is then a zeroed one.
void free_command_line(CommandLine& c);

// Returns: the argument `index` of the command line (0 is the program's
// name), or null when there are fewer arguments (or the command line is too
// long to hold it whole).
const char* command_argument(const CommandLine& c, std::size_t index);
