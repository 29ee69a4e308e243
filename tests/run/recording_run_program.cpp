// run_program for a program built from the real main.cpp: it writes what it
// was given to standard output and ends the process, so a test reads main's
// arguments from that output. A line for argc, a line per argument (its
// length, then its bytes) and one for argv[argc], which must be the null
// pointer that ends the vector.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "run/run_program.h"

void run_program(int argc, char** argv) {
  std::printf("argc %d\n", argc);
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) {
      std::printf("argv[%d] null\n", i);
    } else {
      std::printf("argv[%d] %zu %s\n", i, std::strlen(argv[i]), argv[i]);
    }
  }
  std::printf("argv[%d] %s\n", argc, argc >= 0 && argv[argc] == nullptr ? "null" : "not null");
  std::fflush(stdout);
  _exit(0);
}
