/*
 * Turns text already read from /proc into records, and rewrites paths that would mean something
 * else when opened by another process. The parsers work between text and text + size, so the text
 * needs no zero byte at its end. The small readers take their cursor by reference and leave it
 * where they stopped, so their calls must follow the order of the fields. Parsers that go line by
 * line pass the line's end as the limit, which keeps a short line from borrowing digits from the
 * next. A parser that returns false may already have written part of its result.
 */
#include "proc/proc_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Returns: the end of the line that begins at line: its newline, or end.
// The next line starts past that newline only when there is one: a text
// whose last line has none ends at end, and end + 1 is no valid pointer.
const char* line_end(const char* line, const char* end) {
  const void* eol = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
  return eol == nullptr ? end : static_cast<const char*>(eol);
}

// Reads an unsigned decimal number at *p, moving p past it.
bool read_number(const char*& p, const char* end, std::uint64_t& value) {
  while (p < end && *p == ' ') {
    ++p;
  }
  // A sign is refused like any other non-digit, so a field that may be negative has to be skipped,
  // not read.
  if (p == end || *p < '0' || *p > '9') {
    return false;
  }
  value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
    // Tests before multiplying, as the product could wrap unseen. With value 1844674407370955161,
    // a digit 5 gives exactly UINT64_MAX and passes; for a digit 6 the limit drops to
    // 1844674407370955160 and the number is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  return true;
}

// Unlike read_number, skips no leading spaces. It stops at the first character that is no hex
// digit: "1f-" gives 31 and leaves p on the '-', for the caller to check.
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
    // A shift by four would push out a digit already in the top four bits. Leading zeros do not
    // count towards the limit.
    if (value >> 60 != 0) {
      return false;
    }
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return p > begin;
}

// Stops on the space after the field, which the next call skips. It cannot fail: on a text that
// ends early p stays at end, and the next read_number reports it.
void skip_field(const char*& p, const char* end) {
  while (p < end && *p == ' ') {
    ++p;
  }
  while (p < end && *p != ' ' && *p != '\n') {
    ++p;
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
  // Past the ')' there must be a space, the state and at least one byte more, so that p can be
  // read and moved on below. The test of close < open keeps name_size from wrapping on a text such
  // as ")(".
  if (open == nullptr || close == nullptr || close < open || close + 3 >= end) {
    return false;
  }
  const std::size_t name_size = static_cast<std::size_t>(close - open - 1);
  const std::size_t kept = name_size < sizeof out.comm - 1 ? name_size : sizeof out.comm - 1;
  std::memcpy(out.comm, open + 1, kept);
  out.comm[kept] = '\0';
  // After the name: state (field 3), then fields 4 to 22; flags are 9,
  // cminflt 11, cmajflt 13, utime 14, stime 15, cutime 16, cstime 17 and
  // starttime 22. cutime and cstime are signed in the kernel's format, and
  // never negative.
  const char* p = close + 2;
  out.state = *p++;
  out.children_faults = 0;
  out.children_ticks = 0;
  std::uint64_t value = 0;
  for (int field = 4; field <= 22; ++field) {
    // The fields left out are only stepped over, since some can be negative: field 8, the
    // terminal's foreground process group, is -1 without a terminal.
    const bool wanted = field == 9 || field == 11 || (field >= 13 && field <= 17) || field == 22;
    if (!wanted) {
      skip_field(p, end);
      continue;
    }
    if (!read_number(p, end, value)) {
      return false;
    }
    switch (field) {
      case 9:
        out.flags = value;
        break;
      case 11:
      case 13:
        out.children_faults += value;
        break;
      case 14:
        out.utime_ticks = value;
        break;
      case 15:
        out.stime_ticks = value;
        break;
      case 16:
      case 17:
        out.children_ticks += value;
        break;
      // Only field 22 gets here, as wanted lets no other through.
      default:
        out.start_ticks = value;
        break;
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
    // More than 7 bytes means that the comparison stays inside the line and that something follows
    // the prefix.
    if (eol - line > 7 && std::memcmp(line, "wchar: ", 7) == 0) {
      p += 7;
      have_wchar = read_number(p, eol, out.wchar);
    } else if (eol - line > 7 && std::memcmp(line, "syscw: ", 7) == 0) {
      p += 7;
      have_syscw = read_number(p, eol, out.syscw);
    }
    line = eol < end ? eol + 1 : end;
  }
  return have_wchar && have_syscw;
}

bool parse_fdinfo_flags(const char* text, std::size_t size, std::uint64_t& flags) {
  const char* end = text + size;
  for (const char* line = text; line < end;) {
    const char* eol = line_end(line, end);
    if (eol - line > 7 && std::memcmp(line, "flags:\t", 7) == 0) {
      const char* p = line + 7;
      if (p == eol) {
        return false;
      }
      flags = 0;
      for (; p < eol; ++p) {
        // Above UINT64_MAX >> 3 the shift would lose high bits. One character that is not octal
        // fails the whole parse; "0100001" gives 32769, whose low bits say write-only.
        if (*p < '0' || *p > '7' || flags > (UINT64_MAX >> 3)) {
          return false;
        }
        flags = flags << 3 | static_cast<std::uint64_t>(*p - '0');
      }
      return true;
    }
    line = eol < end ? eol + 1 : end;
  }
  return false;
}

bool parse_proc_schedstat(const char* text, std::size_t size, ProcSchedstat& out) {
  const char* p = text;
  const char* end = text + size;
  // The first number is the CPU time and the second the wait; && keeps that order, and whatever
  // follows them is ignored.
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
    // Each reader stops on a separator, which the next step checks and passes. The comma
    // expression lets skip_field, which returns nothing, stand in the chain to pass the
    // permissions. In "1000-2000 r--p 00000000 08:02 77 /x" the inode 77 is decimal, the other
    // numbers hex.
    const bool parsed = read_hex(p, eol, from) && p < eol && *p++ == '-' && read_hex(p, eol, to) &&
                        (skip_field(p, eol), true) && p < eol && *p++ == ' ' &&
                        read_hex(p, eol, offset) && p < eol && *p++ == ' ' &&
                        read_hex(p, eol, major_number) && p < eol && *p++ == ':' &&
                        read_hex(p, eol, minor_number) && read_number(p, eol, node);
    // A file is usually mapped in several pieces, and only the one at offset 0 shows where its
    // first byte lies. Inode numbers repeat across devices, so the device must match too. A line
    // that does not parse is passed over.
    if (parsed && offset == 0 && node == inode && major_number == dev_major &&
        minor_number == dev_minor) {
      start = from;
      return true;
    }
    line = eol < end ? eol + 1 : end;
  }
  return false;
}

namespace {

// Returns: the rest of path after prefix when path is prefix itself or
// prefix and a slash on; else null.
const char* after_component(const char* path, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  // path[n] is read only once the first n bytes have matched, so never past the end of a shorter
  // path. The test on it keeps "/dev/fdx" from counting as "/dev/fd".
  if (std::strncmp(path, prefix, n) != 0 || (path[n] != '\0' && path[n] != '/')) {
    return nullptr;
  }
  return path + n;
}

}  // namespace

bool own_proc_path(const char* path, int pid, char* out, std::size_t size) {
  struct Alias {
    const char* name;
    const char* entry;  // under /proc/PID
    bool whole;         // only the name itself, nothing below it
  };
  static constexpr Alias aliases[] = {
      {"/proc/self", "", false},      {"/dev/fd", "/fd", false},      {"/dev/stdin", "/fd/0", true},
      {"/dev/stdout", "/fd/1", true}, {"/dev/stderr", "/fd/2", true},
  };
  if (size > 0) {
    out[0] = '\0';
  }
  int made = -1;
  if (const char* rest = after_component(path, "/proc/thread-self")) {
    // /proc/PID/task/TID, and the program's one thread's ID is its PID.
    made = std::snprintf(out, size, "/proc/%d/task/%d%s", pid, pid, rest);
  } else {
    const Alias* a = std::find_if(std::begin(aliases), std::end(aliases), [&](const Alias& x) {
      const char* below = after_component(path, x.name);
      // An entry marked whole takes no path below it: "/dev/stdin/x" finds no alias, while
      // "/dev/fd/3" for process 42 becomes "/proc/42/fd/3".
      return below != nullptr && (!x.whole || *below == '\0');
    });
    if (a == std::end(aliases)) {
      return false;
    }
    made = std::snprintf(out, size, "/proc/%d%s%s", pid, a->entry, path + std::strlen(a->name));
  }
  // snprintf returns the length the full path needs without its zero byte, so a result equal to
  // size was already cut. A cut path could name another entry, so out is emptied.
  if (made < 0 || static_cast<std::size_t>(made) >= size) {
    if (size > 0) {
      out[0] = '\0';
    }
    return false;
  }
  return true;
}
