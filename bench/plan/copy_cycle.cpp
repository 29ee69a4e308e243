// copy_cycle: how long the program's copy loop really takes a cycle.
//
// Usage: copy_cycle [CYCLES] TEXT
//
// The program reaches its copy loop only after its reduction, which takes
// thousands of years, so the loop is run here instead: copy_text_forever
// itself, with the real pacing routines, from the same object files as the
// program's, in a child process, on TEXT read as the program reads it. The
// block lives in memory shared with this process, which watches it from
// outside: byte 31 is stored when a cycle's last character is done, so each
// time it appears a cycle has ended (this process puts another value back,
// which the loop overwrites a cycle later). Prints the seconds of each of the
// first CYCLES cycles (default 3), one a line, then ends the child.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/monotonic_clock.h"
#include "run/message_block.h"
#include "run/run_program.h"

namespace {

struct Shared {
  MessageArea area;
  volatile std::uint64_t start_ns;  // when the child entered the loop; 0 before
};

volatile std::uint8_t& block_byte(Shared& s, std::size_t pos) {
  return reinterpret_cast<volatile std::uint8_t*>(&s.area.block)[pos];
}

std::uint64_t now_ns() {
  std::uint64_t ns = 0;
  if (!read_monotonic_ns(ns)) {
    std::fprintf(stderr, "copy_cycle: cannot read the clock\n");
    std::exit(1);
  }
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: copy_cycle [CYCLES] TEXT\n");
    return 2;
  }
  const int cycles = argc == 3 ? std::atoi(argv[1]) : 3;
  if (cycles < 1) {
    std::fprintf(stderr, "copy_cycle: CYCLES must be at least 1\n");
    return 2;
  }
  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("copy_cycle: mmap");
    return 1;
  }
  Shared& shared = *new (memory) Shared{};
  read_input_text(shared.area.text, argv[argc - 1]);
  // The byte the loop stores at 31: the text's, or 0 past its end. Any other
  // value there means the cycle has not ended yet.
  const std::size_t length = std::strlen(shared.area.text);
  const std::uint8_t last = length > 31 ? static_cast<std::uint8_t>(shared.area.text[31]) : 0;
  const std::uint8_t not_yet = static_cast<std::uint8_t>(last ^ 0xFF);
  block_byte(shared, 31) = not_yet;

  const pid_t child = fork();
  if (child < 0) {
    std::perror("copy_cycle: fork");
    return 1;
  }
  if (child == 0) {
    shared.start_ns = now_ns();
    copy_text_forever(shared.area.block, shared.area.text);
  }

  // Looks every 2 ms: some 0.1 % of a cycle of the shortest kind (32 XOR
  // waits, about 2 s), and a sleep that leaves the child the core.
  const timespec pause{0, 2000000};
  while (shared.start_ns == 0) {
    nanosleep(&pause, nullptr);
  }
  std::uint64_t from = shared.start_ns;
  int status = 0;
  for (int k = 0; k < cycles; ++k) {
    while (block_byte(shared, 31) != last) {
      if (waitpid(child, &status, WNOHANG) != 0) {
        std::fprintf(stderr, "copy_cycle: the copy loop ended\n");
        return 1;
      }
      nanosleep(&pause, nullptr);
    }
    const std::uint64_t to = now_ns();
    block_byte(shared, 31) = not_yet;
    std::printf("%.4f\n", static_cast<double>(to - from) / 1e9);
    std::fflush(stdout);
    from = to;
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return 0;
}
