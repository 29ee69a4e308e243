// The plan tool's command line.
#pragma once

#include <cstddef>

struct PlanOptions {
  const char* path;  // FILE, or null when none is given
  double rate;       // busy-wait iterations a second; 0: measure it
  bool characters;
  bool help;
  bool version;
  int pid;          // --pid: the process to report on; 0 when not given
  bool watch;       // --watch: sample it until it ends or Ctrl-C
  double interval;  // seconds between samples of --watch
};

enum class OptionsOutcome { ok, misuse };

inline constexpr const char* plan_usage =
    "usage: quillobrantix-plan [--rate=N] [--characters] [FILE]\n"
    "       quillobrantix-plan --pid=PID [--watch[=SECONDS]] [--rate=N]\n"
    "       quillobrantix-plan --help | --version\n";

inline constexpr const char* plan_try_help =
    "Try 'quillobrantix-plan --help' for more information.\n";

// Reads the options with getopt_long: --rate=N or --rate N (a finite number
// of at least 1), --characters, --pid=PID or --pid PID (a process ID from 1),
// --watch or --watch=SECONDS (from 0.1 to 86400; the value must be attached,
// as an optional argument of getopt_long is; 1 without it), --help,
// --version, and "--" to end them. The first argument that is not an option
// is FILE; like the program, the plan ignores any further ones.
// Returns: misuse, with a one-line reason (no program name, no newline) in
// error, on an unknown option, a missing or bad value, --watch without
// --pid, or --pid with FILE or --characters (a running process has its own
// file, and its report has no character table).
OptionsOutcome parse_plan_options(int argc, char** argv, PlanOptions& options, char* error,
                                  std::size_t error_size);
