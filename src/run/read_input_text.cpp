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
  const ssize_t got = read(fd, text, text_capacity);
  close(fd);
  // A failed read reports -1, which must not become a position.
  const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
  text[length] = '\0';
  return length;
}
