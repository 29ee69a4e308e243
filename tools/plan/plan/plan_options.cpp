#include "plan/plan_options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

enum : int { opt_rate = 1000, opt_characters, opt_help, opt_version, opt_pid, opt_watch };

constexpr option long_options[] = {
    {"rate", required_argument, nullptr, opt_rate},
    {"characters", no_argument, nullptr, opt_characters},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {"pid", required_argument, nullptr, opt_pid},
    {"watch", optional_argument, nullptr, opt_watch},
    {nullptr, 0, nullptr, 0},
};

// Returns: whether text is a whole number that is a usable rate. strtod
// takes "inf", "nan" and hexadecimal too; only finite values of 1 and more
// pass, so every time derived from the rate is finite.
bool parse_rate(const char* text, double& rate) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || !(value >= 1)) {
    return false;
  }
  rate = value;
  return true;
}

// Returns: whether text is a whole decimal process ID, 1 to INT_MAX (what
// pid_t holds; the kernel's own limit is lower).
bool parse_pid(const char* text, int& pid) {
  if (*text < '0' || *text > '9') {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || value < 1 || value > INT_MAX) {
    return false;
  }
  pid = static_cast<int>(value);
  return true;
}

// Returns: whether text is a usable interval in seconds. Below a tenth of a
// second the samples would cost more than they show; a day is plenty.
bool parse_interval(const char* text, double& seconds) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || !(value >= 0.1) ||
      !(value <= 86400)) {
    return false;
  }
  seconds = value;
  return true;
}

// Returns: whether text is a number as strtod reads one, whole.
bool is_number(const char* text) {
  char* end = nullptr;
  std::strtod(text, &end);
  return end != text && *end == '\0';
}

// Returns: the long option whose value is val, or null.
const char* long_name(int val) {
  for (const option& o : long_options) {
    if (o.name != nullptr && o.val == val) {
      return o.name;
    }
  }
  return nullptr;
}

}  // namespace

OptionsOutcome parse_plan_options(int argc, char** argv, PlanOptions& options, char* error,
                                  std::size_t error_size) {
  options = {nullptr, 0, false, false, false, 0, false, 1};
  // The messages are the tool's own (opterr off), so that they carry its name
  // rather than the path it was started by. optind = 0 restarts the scan.
  opterr = 0;
  optind = 0;
  bool watch_bare = false;  // a --watch without a value was given
  for (;;) {
    const int opt = getopt_long(argc, argv, ":", long_options, nullptr);
    if (opt == -1) {
      break;
    }
    switch (opt) {
      case opt_rate:
        if (!parse_rate(optarg, options.rate)) {
          std::snprintf(error, error_size,
                        "invalid rate '%s': give a number of iterations a second, at least 1",
                        optarg);
          return OptionsOutcome::misuse;
        }
        break;
      case opt_characters:
        options.characters = true;
        break;
      case opt_help:
        options.help = true;
        break;
      case opt_version:
        options.version = true;
        break;
      case opt_pid:
        if (!parse_pid(optarg, options.pid)) {
          std::snprintf(error, error_size, "invalid process ID '%s'", optarg);
          return OptionsOutcome::misuse;
        }
        break;
      case opt_watch:
        options.watch = true;
        watch_bare = watch_bare || optarg == nullptr;
        if (optarg != nullptr && !parse_interval(optarg, options.interval)) {
          std::snprintf(error, error_size,
                        "invalid interval '%s': give seconds from 0.1 to 86400 (--watch=2)",
                        optarg);
          return OptionsOutcome::misuse;
        }
        break;
      case ':':
        std::snprintf(error, error_size, "option '%s' requires an argument", argv[optind - 1]);
        return OptionsOutcome::misuse;
      default:
        if (const char* name = long_name(optopt)) {
          std::snprintf(error, error_size, "option '--%s' doesn't allow an argument", name);
        } else if (optopt > 0 && optopt < 128) {
          std::snprintf(error, error_size, "invalid option -- '%c'", optopt);
        } else {
          std::snprintf(error, error_size, "unrecognized option '%s'", argv[optind - 1]);
        }
        return OptionsOutcome::misuse;
    }
  }
  if (optind < argc) {
    options.path = argv[optind];
  }
  if (options.help || options.version) {
    return OptionsOutcome::ok;
  }
  if (options.watch && options.pid == 0) {
    std::snprintf(error, error_size, "option '--watch' needs '--pid'");
    return OptionsOutcome::misuse;
  }
  // A number given as FILE beside a bare --watch was meant as its interval
  // (an optional value must be attached), whether or not it is a usable one.
  if (options.pid != 0 && options.path != nullptr && watch_bare && is_number(options.path)) {
    std::snprintf(error, error_size, "the interval of '--watch' goes after '=': --watch=%s",
                  options.path);
    return OptionsOutcome::misuse;
  }
  if (options.pid != 0 && options.path != nullptr) {
    std::snprintf(error, error_size,
                  "'--pid' takes no FILE: the process reads the file on its own command line");
    return OptionsOutcome::misuse;
  }
  if (options.pid != 0 && options.characters) {
    std::snprintf(error, error_size, "option '--characters' does not go with '--pid'");
    return OptionsOutcome::misuse;
  }
  return OptionsOutcome::ok;
}
