#include <fcntl.h>
#include <unistd.h>

#include "run/run_program.h"

std::size_t read_input_text(char (&text)[text_capacity + 1], const char* path) {
  text[0] = '\0';
  if (path == nullptr) {
    return 0;  // open must not see a null pointer
  }
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    return 0;
  }
  const ssize_t got = read_text_once(text, fd);
  close(fd);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

ssize_t read_text_once(char (&text)[text_capacity + 1], int fd) {
  const ssize_t got = read(fd, text, text_capacity);
  // A failed read reports -1, which must not become a position.
  text[got > 0 ? static_cast<std::size_t>(got) : 0] = '\0';
  return got;
}
