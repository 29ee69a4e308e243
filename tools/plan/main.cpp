// quillobrantix-plan: shows the whole run of quillobrantix, stage by stage,
// without waiting for it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plan/measure_rate.h"
#include "plan/plan_report.h"
#include "plan/plan_run.h"

namespace {

constexpr const char* usage =
    "usage: quillobrantix-plan [--rate ITERATIONS_PER_SECOND] [--characters] [--help] [FILE]\n";

constexpr const char* help =
    "Prints the timeline of a run of `quillobrantix FILE` without waiting: the program's\n"
    "own run code, linked with pacing routines that count instead of sleeping and\n"
    "spinning. Times count from the process start.\n"
    "\n"
    "  --rate N       time busy waits at N iterations a second (reproducible output);\n"
    "                 without it the rate is measured at start with the program's own\n"
    "                 spin_wait over about a tenth of a second\n"
    "  --characters   also show each character of the copy loop's cycle\n"
    "  --help         show this text\n"
    "\n"
    "FILE is read as the program reads it; a missing FILE, one that cannot be opened\n"
    "or one that cannot be read gives an empty text, as in the program.\n";

struct Options {
  const char* path;
  double rate;  // 0: measure it
  bool characters;
  bool help;
};

// Returns: false on a bad option. The first argument that is not an option is
// FILE; like the program, the plan ignores any further ones. "--" ends the
// options.
bool parse_options(int argc, char** argv, Options& options) {
  options = {nullptr, 0, false, false};
  bool options_end = false;
  for (int k = 1; k < argc; ++k) {
    const char* arg = argv[k];
    if (options_end || arg[0] != '-' || arg[1] == '\0') {
      if (options.path == nullptr) {
        options.path = arg;
      }
    } else if (std::strcmp(arg, "--") == 0) {
      options_end = true;
    } else if (std::strcmp(arg, "--characters") == 0) {
      options.characters = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      options.help = true;
    } else if (std::strcmp(arg, "--rate") == 0 && k + 1 < argc) {
      char* end = nullptr;
      const char* value = argv[++k];
      options.rate = std::strtod(value, &end);
      if (end == value || *end != '\0' || !std::isfinite(options.rate) || !(options.rate >= 1)) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options{};
  if (!parse_options(argc, argv, options)) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(usage, stdout);
    std::fputs(help, stdout);
    return 0;
  }
  char rate_note[160];
  if (options.rate == 0) {
    const RateMeasurement m = measure_spin_rate();
    options.rate = m.rate;
    std::snprintf(rate_note, sizeof rate_note,
                  "measured now: the program's spin_wait ran %llu iterations in %.1f ms",
                  static_cast<unsigned long long>(m.iterations), m.seconds * 1e3);
  } else {
    std::snprintf(rate_note, sizeof rate_note, "given with --rate");
  }

  // The run sees the arguments the program would: its name and FILE.
  char name[] = "quillobrantix";
  char* run_argv[] = {name, const_cast<char*>(options.path), nullptr};
  static RunPlan plan;  // some 10 KB, kept off the stack
  if (!plan_run(plan, options.path != nullptr ? 2 : 1, run_argv)) {
    std::fputs("quillobrantix-plan: cannot divert standard output\n", stderr);
    return 1;
  }
  print_plan(stdout, plan, {options.path, options.rate, rate_note, options.characters});
  return 0;
}
