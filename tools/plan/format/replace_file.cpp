#include "format/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Enough of a file's start to find an SVG document's root element after an
// XML declaration, a comment or a doctype.
constexpr std::size_t sniff_size = 1024;

// Returns: whether the bytes begin as an SVG document does: markup first
// (after a byte order mark and white space), and an <svg element early on.
bool looks_like_svg(const char* bytes, std::size_t count) {
  std::size_t k = 0;
  if (count >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
    k = 3;
  }
  while (k < count &&
         (bytes[k] == ' ' || bytes[k] == '\t' || bytes[k] == '\n' || bytes[k] == '\r')) {
    ++k;
  }
  if (k == count || bytes[k] != '<') {
    return false;
  }
  for (; k + 4 <= count; ++k) {
    if (std::memcmp(bytes + k, "<svg", 4) == 0) {
      return true;
    }
  }
  return false;
}

bool copy_path(const char* from, char* to) {
  const std::size_t n = std::strlen(from);
  if (n >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(to, from, n + 1);
  return true;
}

// The signals a user sends from a terminal or a session's end.
void hold_ending_signals(sigset_t& before) {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGQUIT);
  sigprocmask(SIG_BLOCK, &held, &before);
}

}  // namespace

TargetVerdict judge_picture_target(const char* name, ReplaceTarget& t) {
  t.exists = false;
  t.mode = 0;
  struct stat st {};
  if (lstat(name, &st) != 0) {
    if (errno != ENOENT) {
      return TargetVerdict::failed;
    }
    return copy_path(name, t.path) ? TargetVerdict::ok : TargetVerdict::failed;
  }
  if (S_ISLNK(st.st_mode)) {
    // A dangling link fails here (ENOENT): what it names is not made.
    if (realpath(name, t.path) == nullptr || stat(t.path, &st) != 0) {
      return TargetVerdict::failed;
    }
  } else if (!copy_path(name, t.path)) {
    return TargetVerdict::failed;
  }
  if (!S_ISREG(st.st_mode)) {
    return TargetVerdict::not_regular;
  }
  // O_NONBLOCK: should the file be swapped for a FIFO meanwhile, the open
  // does not wait for a writer; fstat then refuses it.
  const int fd = open(t.path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return TargetVerdict::failed;
  }
  char head[sniff_size];
  std::size_t got = 0;
  bool read_failed = fstat(fd, &st) != 0;
  if (!read_failed && !S_ISREG(st.st_mode)) {
    close(fd);
    return TargetVerdict::not_regular;
  }
  while (!read_failed && got < sizeof head) {
    const ssize_t n = read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      read_failed = n < 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  const int read_errno = errno;
  close(fd);
  if (read_failed) {
    errno = read_errno;
    return TargetVerdict::failed;
  }
  t.exists = true;
  t.mode = st.st_mode & 07777;
  return got == 0 || looks_like_svg(head, got) ? TargetVerdict::ok : TargetVerdict::not_picture;
}

bool replace_file(const ReplaceTarget& t, void (*write)(std::FILE* out, const void* context),
                  const void* context) {
  // ".NAME.XXXXXX" beside the target, in its directory, so that the rename
  // stays within one file system.
  const char* slash = std::strrchr(t.path, '/');
  const int dir_length = slash == nullptr ? 0 : static_cast<int>(slash - t.path + 1);
  const char* base = slash == nullptr ? t.path : slash + 1;
  char temporary[PATH_MAX];
  const int made =
      std::snprintf(temporary, sizeof temporary, "%.*s.%s.XXXXXX", dir_length, t.path, base);
  if (made < 0 || static_cast<std::size_t>(made) >= sizeof temporary) {
    errno = ENAMETOOLONG;
    return false;
  }
  sigset_t before;
  hold_ending_signals(before);
  const int fd = mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = why;
    return false;
  }
  // mkostemp makes the file 0600; a new picture gets what any new file
  // would, a replaced one keeps its mode.
  mode_t mode = t.mode;
  if (!t.exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int why = fchmod(fd, mode) == 0 ? 0 : errno;
  std::FILE* out = why == 0 ? fdopen(fd, "w") : nullptr;
  if (out == nullptr) {
    why = why != 0 ? why : errno;
    close(fd);
  } else {
    errno = 0;
    write(out, context);
    // A failed write leaves nothing in the buffer, so the flush alone may
    // not say why: the first reason seen is the one.
    if (std::ferror(out) != 0) {
      why = errno != 0 ? errno : EIO;
    }
    if (why == 0 && std::fflush(out) != 0) {
      why = errno != 0 ? errno : EIO;
    }
    if (why == 0 && fsync(fileno(out)) != 0) {
      why = errno;
    }
    if (std::fclose(out) != 0 && why == 0) {
      why = errno != 0 ? errno : EIO;
    }
  }
  if (why == 0 && rename(temporary, t.path) != 0) {
    why = errno;
  }
  if (why != 0) {
    unlink(temporary);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = why;
  return why == 0;
}
