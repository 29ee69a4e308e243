#include "proc/proc_reader.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "run/run_identity.h"

namespace {

// Reads a /proc file from its start into buf, zero-terminated. Returns: the
// bytes read, or -1 with errno set.
ssize_t read_whole(int fd, char* buf, std::size_t size) {
  const ssize_t got = pread(fd, buf, size - 1, 0);
  buf[got > 0 ? got : 0] = '\0';
  return got;
}

// Returns: the end of the line that begins at line: its newline, or end.
const char* line_end(const char* line, const char* end) {
  const void* eol = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
  return eol == nullptr ? end : static_cast<const char*>(eol);
}

// Reads an unsigned decimal number at *p, moving p past it.
bool read_number(const char*& p, const char* end, std::uint64_t& value) {
  while (p < end && *p == ' ') {
    ++p;
  }
  if (p == end || *p < '0' || *p > '9') {
    return false;
  }
  value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  return true;
}

bool read_hex(const char*& p, const char* end, std::uint64_t& value) {
  value = 0;
  const char* begin = p;
  for (; p < end; ++p) {
    const char c = *p;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) {
      break;
    }
    if (value >> 60 != 0) {
      return false;
    }
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return p > begin;
}

void skip_field(const char*& p, const char* end) {
  while (p < end && *p == ' ') {
    ++p;
  }
  while (p < end && *p != ' ' && *p != '\n') {
    ++p;
  }
}

bool pread_exact(int fd, void* buf, std::size_t size, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    return false;
  }
  return pread(fd, buf, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The notes of one PT_NOTE segment: the GNU build ID and the run's note,
// each the first of its kind.
void read_notes(int fd, const Elf64_Phdr& note, ExeFacts& out) {
  unsigned char buf[2048];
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
    const std::size_t next = desc_at + ((std::size_t{h.n_descsz} + 3) & ~std::size_t{3});
    if (next > size || next <= at) {
      return;
    }
    const auto owned_by = [&](const char* owner, std::size_t owner_size) {
      return h.n_namesz == owner_size && std::memcmp(buf + name_at, owner, owner_size) == 0;
    };
    if (h.n_type == NT_GNU_BUILD_ID && owned_by("GNU", 4) && out.build_id[0] == '\0' &&
        2 * h.n_descsz < sizeof out.build_id) {
      for (std::size_t k = 0; k < h.n_descsz; ++k) {
        std::snprintf(out.build_id + 2 * k, 3, "%02x", buf[desc_at + k]);
      }
    } else if (h.n_type == run_note_type && owned_by(run_note_owner, sizeof run_note_owner) &&
               out.run_id_size == 0 && h.n_descsz > 0) {
      // A descriptor of another size is kept as one: it is compared whole,
      // and differs.
      out.run_id_size = h.n_descsz;
      std::memcpy(out.run_id, buf + desc_at,
                  h.n_descsz < sizeof out.run_id ? h.n_descsz : sizeof out.run_id);
    }
    at = next;
  }
}

void read_sections(int fd, const Elf64_Ehdr& eh, ExeFacts& out) {
  constexpr std::size_t max_sections = 256;
  if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
      eh.e_shnum > max_sections || eh.e_shstrndx >= eh.e_shnum) {
    return;
  }
  static Elf64_Shdr sections[max_sections];
  if (!pread_exact(fd, sections, eh.e_shnum * sizeof(Elf64_Shdr), eh.e_shoff)) {
    return;
  }
  static char names[16384];
  const Elf64_Shdr& table = sections[eh.e_shstrndx];
  const std::size_t names_size = table.sh_size < sizeof names ? table.sh_size : sizeof names;
  if (names_size == 0 || !pread_exact(fd, names, names_size, table.sh_offset)) {
    return;
  }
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

// The executable, and where its counter lies in the process.
void read_executable(WatchedProcess& p) {
  read_link(p.dir_fd, "exe", p.exe_path, sizeof p.exe_path, p.exe_errno);
  int exe_fd = -1;
  if (p.exe_errno == 0) {
    exe_fd = open_entry(p.dir_fd, "exe", p.exe_errno);
  }
  if (exe_fd < 0) {
    return;
  }
  read_exe_facts(exe_fd, p.exe);
  struct stat st {};
  const bool stat_ok = fstat(exe_fd, &st) == 0;
  close(exe_fd);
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
  static char maps[65536];
  const ssize_t got = read_whole(maps_fd, maps, sizeof maps);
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

bool parse_proc_stat(const char* text, std::size_t size, ProcStat& out) {
  const char* end = text + size;
  const char* open = static_cast<const char*>(std::memchr(text, '(', size));
  const char* close = nullptr;
  for (const char* p = end; p > text; --p) {
    if (p[-1] == ')') {
      close = p - 1;
      break;
    }
  }
  if (open == nullptr || close == nullptr || close < open || close + 3 >= end) {
    return false;
  }
  const std::size_t name_size = static_cast<std::size_t>(close - open - 1);
  const std::size_t kept = name_size < sizeof out.comm - 1 ? name_size : sizeof out.comm - 1;
  std::memcpy(out.comm, open + 1, kept);
  out.comm[kept] = '\0';
  // After the name: state (field 3), then fields 4 to 22; flags are 9,
  // utime 14, stime 15 and starttime 22.
  const char* p = close + 2;
  out.state = *p++;
  std::uint64_t value = 0;
  for (int field = 4; field <= 22; ++field) {
    if (field == 9 || field == 14 || field == 15 || field == 22) {
      if (!read_number(p, end, value)) {
        return false;
      }
      (field == 9    ? out.flags
       : field == 14 ? out.utime_ticks
       : field == 15 ? out.stime_ticks
                     : out.start_ticks) = value;
    } else {
      skip_field(p, end);
    }
  }
  return true;
}

bool parse_proc_io(const char* text, std::size_t size, ProcIo& out) {
  bool have_wchar = false;
  bool have_syscw = false;
  const char* end = text + size;
  for (const char* line = text; line < end;) {
    const char* eol = line_end(line, end);
    const char* p = line;
    if (eol - line > 7 && std::memcmp(line, "wchar: ", 7) == 0) {
      p += 7;
      have_wchar = read_number(p, eol, out.wchar);
    } else if (eol - line > 7 && std::memcmp(line, "syscw: ", 7) == 0) {
      p += 7;
      have_syscw = read_number(p, eol, out.syscw);
    }
    line = eol + 1;
  }
  return have_wchar && have_syscw;
}

bool parse_proc_schedstat(const char* text, std::size_t size, ProcSchedstat& out) {
  const char* p = text;
  const char* end = text + size;
  return read_number(p, end, out.cpu_ns) && read_number(p, end, out.wait_ns);
}

bool find_mapping_start(const char* text, std::size_t size, unsigned dev_major, unsigned dev_minor,
                        std::uint64_t inode, std::uint64_t& start) {
  const char* end = text + size;
  for (const char* line = text; line < end;) {
    const char* eol = line_end(line, end);
    // start-end perms offset major:minor inode path
    const char* p = line;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t offset = 0;
    std::uint64_t major_number = 0;
    std::uint64_t minor_number = 0;
    std::uint64_t node = 0;
    const bool parsed = read_hex(p, eol, from) && p < eol && *p++ == '-' && read_hex(p, eol, to) &&
                        (skip_field(p, eol), true) && p < eol && *p++ == ' ' &&
                        read_hex(p, eol, offset) && p < eol && *p++ == ' ' &&
                        read_hex(p, eol, major_number) && p < eol && *p++ == ':' &&
                        read_hex(p, eol, minor_number) && read_number(p, eol, node);
    if (parsed && offset == 0 && node == inode && major_number == dev_major &&
        minor_number == dev_minor) {
      start = from;
      return true;
    }
    line = eol + 1;
  }
  return false;
}

void read_exe_facts(int fd, ExeFacts& out) {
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
        if (s.p_type == PT_LOAD && s.p_offset == 0 && !out.has_first_load) {
          out.has_first_load = true;
          out.first_load_vaddr = s.p_vaddr;
        } else if (s.p_type == PT_NOTE) {
          read_notes(fd, s, out);
        }
      }
    }
  }
  read_sections(fd, eh, out);
}

OpenOutcome open_process(pid_t pid, WatchedProcess& p, int& open_errno) {
  p = {};
  p.pid = pid;
  p.stat_fd = p.schedstat_fd = p.io_fd = p.mem_fd = -1;
  open_errno = 0;
  char dir[32];
  std::snprintf(dir, sizeof dir, "/proc/%d", static_cast<int>(pid));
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
  if (p.first.state == 'Z' || p.first.state == 'X') {
    return OpenOutcome::zombie;
  }
  p.schedstat_fd = open_entry(p.dir_fd, "schedstat", error);
  p.io_fd = open_entry(p.dir_fd, "io", p.io_errno);
  read_executable(p);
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
  // A task's executable goes with its memory, at exit; a kernel thread never
  // had either.
  p.ending = (p.first.flags & kernel_thread_flag) == 0 && p.exe_errno == ENOENT;

  ProcStat again{};
  if (!read_stat(p.stat_fd, again) || again.start_ticks != p.first.start_ticks) {
    return OpenOutcome::ended_while_read;
  }
  if (again.state == 'Z' || again.state == 'X') {
    return OpenOutcome::zombie;
  }
  return OpenOutcome::ok;
}

bool sample_process(const WatchedProcess& p, ProcSample& s) {
  s = {};
  if (!read_stat(p.stat_fd, s.stat) || s.stat.start_ticks != p.first.start_ticks ||
      s.stat.state == 'Z' || s.stat.state == 'X') {
    return false;
  }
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
      after.state == 'Z' || after.state == 'X') {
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

void read_command_line(const WatchedProcess& p, CommandLine& out) {
  out.size = 0;
  out.too_long = false;
  out.bytes[0] = '\0';
  int error = 0;
  const int fd = open_entry(p.dir_fd, "cmdline", error);
  if (fd < 0) {
    return;
  }
  std::size_t got = 0;
  for (;;) {
    const std::size_t room = sizeof out.bytes - 1 - got;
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
  out.size = got;
  out.bytes[got] = '\0';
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
