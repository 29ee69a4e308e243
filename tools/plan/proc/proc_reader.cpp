#include "proc/proc_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Reads a /proc file from its start into buf, zero-terminated. Returns: the
// bytes read, or -1 with errno set.
ssize_t read_whole(int fd, char* buf, std::size_t size) {
  const ssize_t got = pread(fd, buf, size - 1, 0);
  buf[got > 0 ? got : 0] = '\0';
  return got;
}

double clock_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool read_stat(int fd, ProcStat& out) {
  char buf[1024];
  const ssize_t got = read_whole(fd, buf, sizeof buf);
  return got > 0 && parse_proc_stat(buf, static_cast<std::size_t>(got), out);
}

int open_entry(int dir_fd, const char* name, int& error) {
  const int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return fd;
}

void read_link(int dir_fd, const char* name, char* out, std::size_t size, int& error) {
  const ssize_t got = readlinkat(dir_fd, name, out, size - 1);
  error = got < 0 ? errno : 0;
  out[got > 0 ? got : 0] = '\0';
}

// Whether the process's standard output is closed or open for reading only.
bool output_unwritable(int dir_fd) {
  char target[64];
  if (readlinkat(dir_fd, "fd/1", target, sizeof target) < 0) {
    return errno == ENOENT;
  }
  int error = 0;
  const int fd = open_entry(dir_fd, "fdinfo/1", error);
  if (fd < 0) {
    return false;
  }
  char buf[512];
  const ssize_t got = read_whole(fd, buf, sizeof buf);
  close(fd);
  std::uint64_t flags = 0;
  return got > 0 && parse_fdinfo_flags(buf, static_cast<std::size_t>(got), flags) &&
         (flags & O_ACCMODE) == O_RDONLY;
}

// exec gives a process a new memory with its new executable, then maps the
// program and, last of all, lays out its arguments: until then its command
// line reads as no bytes, where even an empty argv[0] is one.
bool command_line_is_empty(int dir_fd) {
  int error = 0;
  const int fd = open_entry(dir_fd, "cmdline", error);
  if (fd < 0) {
    return false;
  }
  char byte = 0;
  const ssize_t got = pread(fd, &byte, 1, 0);
  close(fd);
  return got == 0;
}

// The executable, whether the process has started it, and where its
// counter lies in the process.
void read_executable(WatchedProcess& p, ProcScratch& scratch) {
  read_link(p.dir_fd, "exe", p.exe_path, sizeof p.exe_path, p.exe_errno);
  int exe_fd = -1;
  if (p.exe_errno == 0) {
    exe_fd = open_entry(p.dir_fd, "exe", p.exe_errno);
  }
  if (exe_fd < 0) {
    return;
  }
  read_exe_facts(exe_fd, p.exe, scratch.elf);
  struct stat st {};
  const bool stat_ok = fstat(exe_fd, &st) == 0;
  close(exe_fd);
  // Read after the executable and before the maps, a command line with a
  // byte in it means that the exec which set this executable has mapped it.
  // A fork that is no run may exec one yet.
  p.starting = command_line_is_empty(p.dir_fd) ||
               (!p.exe.has_counter && (p.first.flags & fork_no_exec_flag) != 0);
  if (!p.exe.has_counter || !p.exe.has_first_load || !stat_ok) {
    return;
  }
  // The load address: the mapping of that very file (by device and inode,
  // so that a program rebuilt or deleted since it started still matches)
  // from its first byte.
  const int maps_fd = open_entry(p.dir_fd, "maps", p.maps_errno);
  if (maps_fd < 0) {
    return;
  }
  char* maps = scratch.maps;
  const ssize_t got = read_whole(maps_fd, maps, sizeof scratch.maps);
  p.maps_errno = got < 0 ? errno : 0;
  close(maps_fd);
  std::uint64_t start = 0;
  if (got > 0 && find_mapping_start(maps, static_cast<std::size_t>(got), major(st.st_dev),
                                    minor(st.st_dev), st.st_ino, start)) {
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t bias = start - (p.exe.first_load_vaddr & ~(page - 1));
    p.counter_address = bias + p.exe.counter_vaddr;
    p.counter_mapped = true;
  }
}

}  // namespace

OpenOutcome open_process_dir(const char* dir, pid_t pid, WatchedProcess& p, int& open_errno,
                             ProcScratch& scratch) {
  p = {};
  p.pid = pid;
  p.stat_fd = p.schedstat_fd = p.io_fd = p.mem_fd = -1;
  open_errno = 0;
  p.dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (p.dir_fd < 0) {
    open_errno = errno;
    return errno == ENOENT || errno == ESRCH ? OpenOutcome::no_such_process
                                             : OpenOutcome::unreadable;
  }
  int error = 0;
  p.stat_fd = open_entry(p.dir_fd, "stat", error);
  if (p.stat_fd < 0 || !read_stat(p.stat_fd, p.first)) {
    open_errno = p.stat_fd < 0 ? error : errno;
    return open_errno == ESRCH || open_errno == ENOENT ? OpenOutcome::ended_while_read
                                                       : OpenOutcome::unreadable;
  }
  if (process_ended(p.first.state)) {
    return OpenOutcome::zombie;
  }
  p.schedstat_fd = open_entry(p.dir_fd, "schedstat", error);
  p.io_fd = open_entry(p.dir_fd, "io", p.io_errno);
  read_executable(p, scratch);
  if (p.exe.has_counter) {
    p.mem_fd = open_entry(p.dir_fd, "mem", p.mem_errno);
    if (p.mem_fd >= 0 && !p.counter_mapped) {
      p.mem_errno = p.maps_errno != 0 ? p.maps_errno : ENOENT;
      close(p.mem_fd);
      p.mem_fd = -1;
    }
  }
  read_link(p.dir_fd, "cwd", p.cwd, sizeof p.cwd, p.cwd_errno);
  char root[4096];
  read_link(p.dir_fd, "root", root, sizeof root, p.root_errno);
  p.output_unwritable = output_unwritable(p.dir_fd);
  // A task's executable goes with its memory, at exit; a kernel thread never
  // had either.
  p.ending = (p.first.flags & kernel_thread_flag) == 0 && p.exe_errno == ENOENT;

  ProcStat again{};
  if (!read_stat(p.stat_fd, again) || again.start_ticks != p.first.start_ticks) {
    return OpenOutcome::ended_while_read;
  }
  if (process_ended(again.state)) {
    return OpenOutcome::zombie;
  }
  return OpenOutcome::ok;
}

namespace {

struct ProcDir {
  char path[32];
};

ProcDir proc_dir(pid_t pid) {
  ProcDir d{};
  std::snprintf(d.path, sizeof d.path, "/proc/%d", static_cast<int>(pid));
  return d;
}

}  // namespace

OpenOutcome open_process(pid_t pid, WatchedProcess& p, int& open_errno, ProcScratch& scratch) {
  return open_process_dir(proc_dir(pid).path, pid, p, open_errno, scratch);
}

OpenOutcome open_started_process_dir(const char* dir, pid_t pid, WatchedProcess& p, int& open_errno,
                                     ProcScratch& scratch) {
  for (int tries = 1;; ++tries) {
    const OpenOutcome got = open_process_dir(dir, pid, p, open_errno, scratch);
    if (got != OpenOutcome::ok || !p.starting || tries == exec_wait_tries) {
      return got;
    }
    close_process(p);
    const timespec step{0, exec_wait_step_ns};
    nanosleep(&step, nullptr);
  }
}

OpenOutcome open_started_process(pid_t pid, WatchedProcess& p, int& open_errno,
                                 ProcScratch& scratch) {
  return open_started_process_dir(proc_dir(pid).path, pid, p, open_errno, scratch);
}

bool sample_process(const WatchedProcess& p, ProcSample& s) {
  s = {};
  if (!read_stat(p.stat_fd, s.stat) || s.stat.start_ticks != p.first.start_ticks ||
      process_ended(s.stat.state)) {
    return false;
  }
  s.output_unwritable = p.output_unwritable;
  s.io_of_children = s.stat.children_faults != 0 || s.stat.children_ticks != 0;
  s.boot_seconds = clock_seconds(CLOCK_BOOTTIME);
  s.real_seconds = clock_seconds(CLOCK_REALTIME);
  char buf[512];
  if (p.schedstat_fd >= 0) {
    const ssize_t got = read_whole(p.schedstat_fd, buf, sizeof buf);
    s.schedstat_ok =
        got > 0 && parse_proc_schedstat(buf, static_cast<std::size_t>(got), s.schedstat);
  }
  if (p.io_fd >= 0) {
    const ssize_t got = read_whole(p.io_fd, buf, sizeof buf);
    s.io_ok = got > 0 && parse_proc_io(buf, static_cast<std::size_t>(got), s.io);
  }
  if (p.mem_fd >= 0) {
    std::uint64_t word = 0;
    errno = 0;
    const ssize_t got =
        p.counter_address <= static_cast<std::uint64_t>(INT64_MAX)
            ? pread(p.mem_fd, &word, sizeof word, static_cast<off_t>(p.counter_address))
            : -1;
    s.counter_ok = got == static_cast<ssize_t>(sizeof word);
    // No bytes and no error: the process has no memory any more.
    s.ending = got == 0;
    s.counter_errno = s.counter_ok ? 0 : errno != 0 ? errno : EIO;
    s.counter = word;
  } else {
    s.counter_errno = p.mem_errno;
  }
  ProcStat after{};
  if (!read_stat(p.stat_fd, after) || after.start_ticks != p.first.start_ticks ||
      process_ended(after.state)) {
    return false;
  }
  return true;
}

void close_process(WatchedProcess& p) {
  for (int* fd : {&p.stat_fd, &p.schedstat_fd, &p.io_fd, &p.mem_fd, &p.dir_fd}) {
    if (*fd >= 0) {
      close(*fd);
    }
    *fd = -1;
  }
}

namespace {

// Returns: whether c holds room for `wanted` bytes, grown to exactly that.
bool reserve_command_line(CommandLine& c, std::size_t wanted) {
  if (wanted <= c.capacity) {
    return true;
  }
  void* grown = std::realloc(c.bytes, wanted);
  if (grown == nullptr) {
    return false;
  }
  c.bytes = static_cast<char*>(grown);
  c.capacity = wanted;
  return true;
}

}  // namespace

bool read_command_line(const WatchedProcess& p, CommandLine& out) {
  out.size = 0;
  out.too_long = false;
  if (!reserve_command_line(out, 4096)) {
    errno = ENOMEM;
    return false;
  }
  out.bytes[0] = '\0';
  int error = 0;
  const int fd = open_entry(p.dir_fd, "cmdline", error);
  if (fd < 0) {
    return true;
  }
  // Room for cmdline_capacity bytes and the zero byte after them.
  constexpr std::size_t most = cmdline_capacity + 1;
  std::size_t got = 0;
  bool allocated = true;
  for (;;) {
    if (got + 1 == out.capacity && out.capacity < most) {
      const std::size_t wanted = 2 * out.capacity < most ? 2 * out.capacity : most;
      if (!reserve_command_line(out, wanted)) {
        allocated = false;
        break;
      }
    }
    const std::size_t room = out.capacity - 1 - got;
    if (room == 0) {
      char more = 0;
      out.too_long = pread(fd, &more, 1, static_cast<off_t>(got)) == 1;
      break;
    }
    const ssize_t n = pread(fd, out.bytes + got, room, static_cast<off_t>(got));
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (!allocated) {
    out.size = 0;
    out.bytes[0] = '\0';
    errno = ENOMEM;
    return false;
  }
  out.size = got;
  out.bytes[got] = '\0';
  return true;
}

void free_command_line(CommandLine& c) {
  std::free(c.bytes);
  c = {};
}

const char* command_argument(const CommandLine& c, std::size_t index) {
  if (c.too_long && index > 0) {
    return nullptr;
  }
  std::size_t at = 0;
  for (std::size_t k = 0; k < index; ++k) {
    const void* zero = std::memchr(c.bytes + at, '\0', c.size - at);
    if (zero == nullptr) {
      return nullptr;
    }
    at = static_cast<std::size_t>(static_cast<const char*>(zero) - c.bytes) + 1;
    if (at >= c.size) {
      return nullptr;
    }
  }
  return at < c.size ? c.bytes + at : nullptr;
}
