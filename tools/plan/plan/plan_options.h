// The plan tool's command line.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlanOptions {
  const char* path;  // FILE, or null when none is given
  double rate;       // busy-wait iterations a second; 0: measure it
  bool characters;
  bool help;
  bool version;
  int pid;              // --pid: the process to report on; 0 when not given
  bool watch;           // --watch: sample it until it ends or Ctrl-C
  double interval;      // seconds between samples of --watch
  std::uint64_t count;  // --count: the samples after which a watch ends; 0: no end
  bool json;            // --json: the plan or the report as JSON
  const char* svg;      // --svg=FILE: the plan drawn into FILE; null when not given
};

enum class OptionsOutcome { ok, misuse };

inline constexpr const char* plan_usage =
    "Usage: quillobrantix-plan [-r RATE] [-c] [--json] [--svg=FILE] [FILE]\n"
    "  or:  quillobrantix-plan -p PID [-w] [-i SECONDS] [-n N] [-r RATE] [--json]\n"
    "                          [--svg=FILE]\n"
    "  or:  quillobrantix-plan -h | -V\n";

// Reads the options with getopt_long, each long one also by a unique
// abbreviation, short ones also bundled (-wn3):
//   -r RATE, --rate=RATE      a finite number of at least 1, in decimal
//                             (no space, sign or hexadecimal, as for the
//                             process ID and the count)
//   -c, --characters
//   -p PID, --pid=PID         a process ID from 1
//   -w, --watch[=SECONDS]     the value attached, as an optional argument of
//                             getopt_long is; -w takes none
//   -i SECONDS, --interval=SECONDS   the watch's interval (from 0.1 to
//                             86400, in decimal as the rate; 1 when not
//                             given); implies --watch
//   -n N, --count=N           a whole number from 1: the watch ends after N
//                             samples
//   --json; --svg=FILE        the picture's file (no short form for either)
//   -h, --help; -V, --version; and "--" to end them.
// A later interval replaces an earlier one. The first argument that is not
// an option is FILE; like the program, the plan ignores any further ones.
// Returns: misuse, with a one-line reason (no program name, no newline;
// ending in "..." where it was cut to fit) in error, on an unknown or
// ambiguous option, a missing or bad value, --watch or --interval without
// --pid, --count without a watch, or --pid with FILE or --characters (a
// running process has its own file, and its report has no character
// table), or --svg with a watch.
OptionsOutcome parse_plan_options(int argc, char** argv, PlanOptions& options, char* error,
                                  std::size_t error_size);
