#include "plan/plan_options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/format.h"

namespace {

// Each long option has a value of its own, apart from its short form's
// letter, so that a failure names the option as it was written: optopt is
// the one or the other.
enum : int {
  opt_rate = 1000,
  opt_characters,
  opt_help,
  opt_version,
  opt_pid,
  opt_watch,
  opt_interval,
  opt_count,
  opt_json,
  opt_svg
};

constexpr const char* short_options = ":r:cp:wi:n:hV";

constexpr option long_options[] = {
    {"rate", required_argument, nullptr, opt_rate},
    {"characters", no_argument, nullptr, opt_characters},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {"pid", required_argument, nullptr, opt_pid},
    {"watch", optional_argument, nullptr, opt_watch},
    {"interval", required_argument, nullptr, opt_interval},
    {"count", required_argument, nullptr, opt_count},
    {"json", no_argument, nullptr, opt_json},
    {"svg", required_argument, nullptr, opt_svg},
    {nullptr, 0, nullptr, 0},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns: whether text is, whole, a number in decimal as people write one:
// digits with a point and more digits (one side may be empty), then an
// exponent (e or E, a sign, digits) or none. strtod takes more, which a
// process ID or a count would not be: a space before, a sign, hexadecimal
// (0x10, 0x1p4), "inf" and "nan".
bool is_decimal(const char* text) {
  const char* p = text;
  bool digits = false;
  for (; is_digit(*p); ++p) {
    digits = true;
  }
  if (*p == '.') {
    for (++p; is_digit(*p); ++p) {
      digits = true;
    }
  }
  if (!digits) {
    return false;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') {
      ++p;
    }
    if (!is_digit(*p)) {
      return false;
    }
    while (is_digit(*p)) {
      ++p;
    }
  }
  return *p == '\0';
}

// Returns: whether text is, whole, a decimal number that is a usable rate
// (1.5 and 1.3e9 as well as 1300000000). Only finite values of 1 and more
// pass, so every time derived from the rate is finite.
bool parse_rate(const char* text, double& rate) {
  if (!is_decimal(text)) {
    return false;
  }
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

// Returns: whether text is a usable interval in seconds, in decimal. Below a
// tenth of a second the samples would cost more than they show; a day is
// plenty.
bool parse_interval(const char* text, double& seconds) {
  if (!is_decimal(text)) {
    return false;
  }
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || !(value >= 0.1) ||
      !(value <= 86400)) {
    return false;
  }
  seconds = value;
  return true;
}

// Returns: whether text is a whole decimal count of samples from 1. strtoull
// would take a sign, and wrap a negative value round.
bool parse_count(const char* text, std::uint64_t& count) {
  if (*text < '0' || *text > '9') {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno != 0 || value < 1) {
    return false;
  }
  count = value;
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

// An unrecognized long option, or one that abbreviates several (getopt_long
// fails both alike with opterr off): the message says which, and for an
// abbreviation the options it could be, as getopt_long itself would.
void say_unrecognized(const char* arg, char* error, std::size_t error_size) {
  if (std::strncmp(arg, "--", 2) != 0) {
    fit_format(error, error_size, "unrecognized option '%s'", arg);
    return;
  }
  const char* name = arg + 2;
  std::size_t length = 0;
  while (name[length] != '\0' && name[length] != '=') {
    ++length;
  }
  int matches = 0;
  for (const option& o : long_options) {
    if (o.name != nullptr && std::strncmp(o.name, name, length) == 0) {
      ++matches;
    }
  }
  if (length == 0 || matches < 2) {
    fit_format(error, error_size, "unrecognized option '%s'", arg);
    return;
  }
  // A prefix of two or more of the names: short, and so are the names.
  int used =
      std::snprintf(error, error_size,
                    "option '--%.*s' is ambiguous; possibilities:", static_cast<int>(length), name);
  for (const option& o : long_options) {
    if (o.name != nullptr && std::strncmp(o.name, name, length) == 0 && used >= 0 &&
        static_cast<std::size_t>(used) < error_size) {
      used += std::snprintf(error + used, error_size - static_cast<std::size_t>(used), " '--%s'",
                            o.name);
    }
  }
}

// A short option that is none of this tool's, as getopt names it; a byte
// that does not print is shown by its value.
void say_invalid(int letter, char* error, std::size_t error_size) {
  const unsigned char byte = static_cast<unsigned char>(letter);
  if (byte > ' ' && byte < 127) {
    fit_format(error, error_size, "invalid option -- '%c'", byte);
  } else {
    fit_format(error, error_size, "invalid option -- '\\x%02X'", byte);
  }
}

OptionsOutcome read_options(int argc, char** argv, PlanOptions& options, char* error,
                            std::size_t error_size) {
  options = {nullptr, 0, false, false, false, 0, false, 1, 0, false, nullptr};
  // The messages are the tool's own (opterr off), so that they carry its name
  // rather than the path it was started by. optind = 0 restarts the scan.
  opterr = 0;
  optind = 0;
  bool watch_bare = false;   // a --watch or -w without a value was given
  bool short_bare = false;   // the last of them was -w
  bool watch_named = false;  // --watch or -w, not only an interval
  for (;;) {
    const int opt = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (opt == -1) {
      break;
    }
    switch (opt) {
      case 'r':
      case opt_rate:
        if (!parse_rate(optarg, options.rate)) {
          fit_format(error, error_size,
                     "invalid rate '%s': give a number of iterations a second, at least 1", optarg);
          return OptionsOutcome::misuse;
        }
        break;
      case 'c':
      case opt_characters:
        options.characters = true;
        break;
      case 'h':
      case opt_help:
        options.help = true;
        break;
      case 'V':
      case opt_version:
        options.version = true;
        break;
      case 'p':
      case opt_pid:
        if (!parse_pid(optarg, options.pid)) {
          fit_format(error, error_size, "invalid process ID '%s'", optarg);
          return OptionsOutcome::misuse;
        }
        break;
      case 'w':
      case opt_watch:
        options.watch = true;
        watch_named = true;
        if (optarg == nullptr) {
          watch_bare = true;
          short_bare = opt == 'w';
        } else if (!parse_interval(optarg, options.interval)) {
          fit_format(error, error_size,
                     "invalid interval '%s': give seconds from 0.1 to 86400 (--watch=2)", optarg);
          return OptionsOutcome::misuse;
        }
        break;
      case 'i':
      case opt_interval:
        // As watch -n 2 and vmstat 2 do, an interval alone starts the watch.
        options.watch = true;
        if (!parse_interval(optarg, options.interval)) {
          fit_format(error, error_size,
                     "invalid interval '%s': give seconds from 0.1 to 86400 (-i 2)", optarg);
          return OptionsOutcome::misuse;
        }
        break;
      case 'n':
      case opt_count:
        if (!parse_count(optarg, options.count)) {
          fit_format(error, error_size,
                     "invalid count '%s': give a whole number of samples, at least 1", optarg);
          return OptionsOutcome::misuse;
        }
        break;
      case opt_json:
        options.json = true;
        break;
      case opt_svg:
        options.svg = optarg;
        break;
      case ':':
        if (const char* name = long_name(optopt)) {
          fit_format(error, error_size, "option '--%s' requires an argument", name);
        } else {
          fit_format(error, error_size, "option requires an argument -- '%c'", optopt);
        }
        return OptionsOutcome::misuse;
      default:
        // optopt is 0 for a long option that is unknown or ambiguous (and
        // getopt_long has moved past it), the option's own value for a long
        // one given a value it does not take, and the letter of a short one.
        if (optopt == 0) {
          say_unrecognized(argv[optind - 1], error, error_size);
        } else if (const char* name = long_name(optopt)) {
          fit_format(error, error_size, "option '--%s' doesn't allow an argument", name);
        } else {
          say_invalid(optopt, error, error_size);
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
    fit_format(error, error_size, "option '%s' needs '--pid'",
               watch_named ? "--watch" : "--interval");
    return OptionsOutcome::misuse;
  }
  if (options.count != 0 && !options.watch) {
    fit_format(error, error_size, "option '--count' needs '--watch'");
    return OptionsOutcome::misuse;
  }
  // A number given as FILE beside a bare --watch was meant as its interval
  // (an optional value must be attached, and -w takes none), whether or not
  // it is a usable one.
  if (options.pid != 0 && options.path != nullptr && watch_bare && is_number(options.path)) {
    if (short_bare) {
      fit_format(error, error_size, "the interval of '-w' is given with '-i': -i %s", options.path);
    } else {
      fit_format(error, error_size, "the interval of '--watch' goes after '=': --watch=%s",
                 options.path);
    }
    return OptionsOutcome::misuse;
  }
  if (options.pid != 0 && options.path != nullptr) {
    fit_format(error, error_size,
               "'--pid' takes no FILE: the process reads the file on its own command line");
    return OptionsOutcome::misuse;
  }
  if (options.pid != 0 && options.characters) {
    fit_format(error, error_size, "option '--characters' does not go with '--pid'");
    return OptionsOutcome::misuse;
  }
  if (options.watch && options.svg != nullptr) {
    fit_format(error, error_size, "option '--svg' does not go with '--watch'");
    return OptionsOutcome::misuse;
  }
  return OptionsOutcome::ok;
}

// The reason stays one line whatever the argument it quotes holds: a control
// byte in it (a newline, or an escape sequence a terminal would obey) is
// shown by its value, as an invalid short option is. A reason that no longer
// fits its room is cut before a whole byte's piece and ends in "...".
void show_control_bytes(const char* reason, char* error, std::size_t error_size) {
  FittedText shown(error, error_size);
  for (const char* c = reason; *c != '\0'; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    char piece[5] = {*c, '\0'};
    if (byte < ' ' || byte == 127) {
      std::snprintf(piece, sizeof piece, "\\x%02X", byte);
    }
    shown.put(piece, std::strlen(piece), !continues_character(c[1]));
  }
  shown.finish();
}

}  // namespace

OptionsOutcome parse_plan_options(int argc, char** argv, PlanOptions& options, char* error,
                                  std::size_t error_size) {
  // The reason as worded, cut to this room (with "...") when it quotes a
  // long argument, then shown in error's.
  char reason[512] = "";
  const OptionsOutcome outcome = read_options(argc, argv, options, reason, sizeof reason);
  if (outcome == OptionsOutcome::misuse) {
    show_control_bytes(reason, error, error_size);
  }
  return outcome;
}
