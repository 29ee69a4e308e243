// The plan tool's command line: the input is its arguments, each ended by a
// zero byte (the last one may lack it).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "plan/plan_options.h"

namespace {

constexpr std::size_t max_arguments = 64;
char storage[4096 + 1];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof storage) {
    return 0;
  }
  std::memcpy(storage, data, size);
  storage[size] = '\0';
  char name[] = "quillobrantix-plan";
  char* argv[max_arguments + 2] = {name};
  int argc = 1;
  for (std::size_t at = 0; at < size && argc <= static_cast<int>(max_arguments);) {
    argv[argc++] = storage + at;
    at += std::strlen(storage + at) + 1;
  }
  argv[argc] = nullptr;

  PlanOptions options{};
  char error[256];
  std::memset(error, 'x', sizeof error);
  const OptionsOutcome outcome = parse_plan_options(argc, argv, options, error, sizeof error);
  if (outcome == OptionsOutcome::misuse) {
    // One line, held whole or cut, always ended, with no byte a terminal
    // would take as a control.
    FUZZ_CHECK(std::memchr(error, '\0', sizeof error) != nullptr);
    FUZZ_CHECK(error[0] != '\0');
    for (const char* c = error; *c != '\0'; ++c) {
      FUZZ_CHECK(static_cast<unsigned char>(*c) >= ' ' && *c != 127);
    }
    return 0;
  }
  FUZZ_CHECK(options.rate == 0 || (std::isfinite(options.rate) && options.rate >= 1));
  FUZZ_CHECK(options.interval >= 0.1 && options.interval <= 86400);
  FUZZ_CHECK(options.pid >= 0);
  if (!options.help && !options.version) {
    FUZZ_CHECK(!options.watch || options.pid != 0);
    FUZZ_CHECK(options.count == 0 || options.watch);
    FUZZ_CHECK(options.pid == 0 || (options.path == nullptr && !options.characters));
  }
  // FILE is one of the arguments, never the program's name.
  if (options.path != nullptr) {
    bool found = false;
    for (int k = 1; k < argc; ++k) {
      found = found || argv[k] == options.path;
    }
    FUZZ_CHECK(found);
  }
  return 0;
}
