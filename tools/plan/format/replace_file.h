// Writing a file the user named, so that it is never left half written and
// never replaces a file it was not meant for: the new text goes into a
// temporary file beside the target, which is renamed over it only once it is
// complete and on disk. A rename replaces the name: another hard link to the
// old file keeps the old text, and a symbolic link is followed, so that the
// file it points to is the one replaced and the link stays.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstdio>

// The file a name leads to, as judged before it is written.
struct ReplaceTarget {
  char path[PATH_MAX];  // the name, or the file its symbolic link points to
  bool exists;
  mode_t mode;  // of the existing file, which the new one keeps
};

enum class TargetVerdict {
  ok,
  not_regular,  // a FIFO, a device, a directory: never opened
  not_picture,  // an existing file with text in it that is no SVG picture
  failed,       // errno says why (no such directory, permission denied, ...)
};

// Returns: whether `name` may be written as an SVG picture, and in t where
// the new file goes. A file that does not exist yet, an empty one, and one
// whose first bytes are an SVG document's may be; nothing is opened but a
// regular file, and that only to read its first bytes.
TargetVerdict judge_picture_target(const char* name, ReplaceTarget& t);

// Returns: true when the text `write` puts out to its stream has replaced the
// target, flushed, synced and renamed. On failure (errno set) the target is as
// it was and no temporary file is left. The signals that end the tool from a
// terminal are held meanwhile, so that Ctrl-C cannot leave the temporary file
// behind either.
bool replace_file(const ReplaceTarget& t, void (*write)(std::FILE* out, const void* context),
                  const void* context);
