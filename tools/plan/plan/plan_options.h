// The plan tool's command line: one table of its options (plan_options.cpp)
// makes the parser, the usage and the help, and the bash completion reads
// the help.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// Writes --help: the usage, a line for each way the tool runs with the
// options it takes, then what the tool does, an entry for each option, FILE
// and the exit status.
void print_plan_help(std::FILE* out);

// Reads the options of the tool's table (plan_options.cpp, as --help lists
// them) with getopt_long: each long one also by a unique abbreviation,
// short ones also bundled (-wn3), a value separate or attached; the value
// of --watch only attached (--watch=2), as an optional argument of
// getopt_long is, and -w takes none; "--" ends them. A number is read in
// decimal as people write one (no space, sign or hexadecimal) and must be
// within its option's range in the table; --interval implies --watch.
// A later value replaces an earlier one. The first argument that is not
// an option is FILE; like the program, the plan ignores any further ones.
// Returns: misuse, with a one-line reason (no program name, no newline;
// ending in "..." where it was cut to fit) in error, on an unknown or
// ambiguous option, a missing or bad value, --watch or --interval without
// --pid, --count without a watch, or --pid with FILE or --characters (a
// running process has its own file, and its report has no character
// table), or --svg with a watch.
OptionsOutcome parse_plan_options(int argc, char** argv, PlanOptions& options, char* error,
                                  std::size_t error_size);
