#include "plan/plan_options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/complain.h"
#include "format/format.h"

namespace {

// Each long option has a value of its own, apart from its short form's
// letter, so that a failure names the option as it was written: optopt is
// the one or the other.
enum OptionId : int {
  opt_rate = 1000,
  opt_characters,
  opt_pid,
  opt_watch,
  opt_interval,
  opt_count,
  opt_json,
  opt_svg,
  opt_help,
  opt_version
};

// What follows an option: nothing, a value (attached or the next
// argument), or a value only attached after '=' (getopt_long's optional
// argument, which its short form does not take).
enum class Takes { nothing, value, attached };

// The ways the tool runs: a plan of a file, a report on a process, a watch
// of one, and the help or the version.
enum Mode : unsigned { plan_mode = 1, report_mode = 2, watch_mode = 4, info_mode = 8 };
constexpr unsigned process_modes = report_mode | watch_mode;

// The values a number may take, and the one meant when it is not given.
struct Range {
  double low;
  double high;
  double absent;
};

// Below a tenth of a second the samples would cost more than they show; a
// day is plenty.
constexpr Range interval_range{0.1, 86400, 1};
// Only finite rates of 1 and more, so every time derived from one is finite.
constexpr Range rate_range{1, HUGE_VAL, 0};
constexpr Range count_range{1, HUGE_VAL, 0};
constexpr Range no_range{0, 0, 0};

struct OptionSpec {
  OptionId id;
  const char* name;  // the long form, without "--"
  char letter;       // the short form, or 0 for none
  Takes takes;
  const char* value;  // the value's name in the usage and the help, or null
  Range range;        // a number's
  unsigned modes;     // the Modes it is taken in
  // The modes giving it chooses, 0 for none: --pid those of a process, and
  // --watch and --interval the watch's. The usage shows first and bare the
  // option that chooses the modes of its line.
  unsigned chooses;
  // The help's entry: its lines, "\n" between them, each to end within 79
  // columns from where the entry's text begins; {low}, {high} and {absent}
  // stand for the range's figures.
  const char* help;
};

// In the order --help lists them.
constexpr OptionSpec option_table[] = {
    {opt_rate, "rate", 'r', Takes::value, "RATE", rate_range, plan_mode | process_modes, 0,
     "time busy waits at RATE iterations a second, a finite\n"
     "number of at least {low} (1.3e9, say), so that the output\n"
     "is reproducible; without it the rates of the program's\n"
     "own spin_wait and of the copy loop's XOR wait are\n"
     "measured at start, each over 0.2 s after a warm-up of\n"
     "0.05 s (about 0.5 s in all); with --pid, the rate for\n"
     "the forecast until the process has one of its own,\n"
     "and for an estimate"},
    {opt_characters, "characters", 'c', Takes::nothing, nullptr, no_range, plan_mode, 0,
     "also show each character of the copy loop's cycle,\n"
     "with its byte's value beside a negative code"},
    {opt_pid, "pid", 'p', Takes::value, "PID", no_range, process_modes, process_modes,
     "report where the running quillobrantix process PID\n"
     "stands now, to the iteration, from the counter in its\n"
     "memory (estimated from its CPU time where that cannot\n"
     "be read), and when it reaches what is left; the\n"
     "process is only read, never signalled, stopped or\n"
     "traced"},
    {opt_watch, "watch", 'w', Takes::attached, "SECONDS", interval_range, watch_mode, watch_mode,
     "with --pid: a sample every SECONDS (default {absent}, from\n"
     "{low}; the value goes after '=') until the process ends\n"
     "or Ctrl-C ends the watch (the process goes on);\n"
     "redrawn in place on a terminal, fitted to its window\n"
     "(plain reports one after another for TERM=dumb or an\n"
     "unknown TERM), else one line of fixed fields a\n"
     "sample: time, elapsed_s, state, stage, position,\n"
     "iterations, rate_interval, rate_start, mode"},
    {opt_interval, "interval", 'i', Takes::value, "SECONDS", interval_range, watch_mode, watch_mode,
     "the watch's interval as its own argument (-i 2);\n"
     "implies --watch"},
    {opt_count, "count", 'n', Takes::value, "N", count_range, watch_mode, 0,
     "end the watch after N samples, a whole number of at\n"
     "least {low}, with status 0"},
    {opt_json, "json", 0, Takes::nothing, nullptr, no_range, plan_mode | process_modes, 0,
     "the plan, the --pid report, or each --watch sample (one\n"
     "object a line) as JSON; fields in docs/json.md"},
    {opt_svg, "svg", 0, Takes::value, "FILE", no_range, plan_mode | report_mode, 0,
     "also draw the plan into FILE as an SVG timeline on a\n"
     "log time axis; with --pid, the process marked on it\n"
     "(not with a watch)"},
    {opt_help, "help", 'h', Takes::nothing, nullptr, no_range, info_mode, 0,
     "show this text and exit"},
    {opt_version, "version", 'V', Takes::nothing, nullptr, no_range, info_mode, 0,
     "show the version and exit"},
};
constexpr std::size_t option_count = sizeof option_table / sizeof option_table[0];

// getopt_long's short options: ':' first, so that a missing value is told
// apart from an unknown option.
constexpr std::array<char, 2 * option_count + 2> make_short_options() {
  std::array<char, 2 * option_count + 2> out{};
  std::size_t n = 0;
  out[n++] = ':';
  for (const OptionSpec& o : option_table) {
    if (o.letter != 0) {
      out[n++] = o.letter;
      if (o.takes == Takes::value) {
        out[n++] = ':';
      }
    }
  }
  return out;
}
constexpr std::array<char, 2 * option_count + 2> short_option_text = make_short_options();
constexpr const char* short_options = short_option_text.data();

constexpr std::array<option, option_count + 1> make_long_options() {
  std::array<option, option_count + 1> out{};
  for (std::size_t k = 0; k < option_count; ++k) {
    const OptionSpec& o = option_table[k];
    const int has_arg = o.takes == Takes::nothing ? no_argument
                        : o.takes == Takes::value ? required_argument
                                                  : optional_argument;
    out[k] = {o.name, has_arg, nullptr, o.id};
  }
  out[option_count] = {nullptr, 0, nullptr, 0};
  return out;
}
constexpr std::array<option, option_count + 1> long_options = make_long_options();

// Returns: the option whose id or short letter getopt_long returned, or null.
const OptionSpec* spec_of(int opt) {
  for (const OptionSpec& o : option_table) {
    if (o.id == opt || (o.letter != 0 && o.letter == opt)) {
      return &o;
    }
  }
  return nullptr;
}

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
  if (end == text || *end != '\0' || !std::isfinite(value) || !(value >= rate_range.low)) {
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

// Returns: whether text is a usable interval in seconds, in decimal, within
// its range.
bool parse_interval(const char* text, double& seconds) {
  if (!is_decimal(text)) {
    return false;
  }
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || !(value >= interval_range.low) ||
      !(value <= interval_range.high)) {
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
  if (*end != '\0' || errno != 0 || value < static_cast<unsigned long long>(count_range.low)) {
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

// An interval out of its range, or no number; example shows a good one as
// the option was given.
void say_bad_interval(const char* arg, const char* example, char* error, std::size_t error_size) {
  fit_format(error, error_size, "invalid interval '%s': give seconds from %g to %g (%s)", arg,
             interval_range.low, interval_range.high, example);
}

// The options that choose modes, as the table gives them: the first of the
// table to choose each set of modes names it, and it is chosen when any of
// them is given.
bool names_choice(const OptionSpec& o) {
  return o.chooses != 0 && std::find_if(option_table, &o, [&](const OptionSpec& e) {
                             return e.chooses == o.chooses;
                           }) == &o;
}

bool chosen(unsigned modes, const bool* given) {
  for (std::size_t k = 0; k < option_count; ++k) {
    if (given[k] && option_table[k].chooses == modes) {
      return true;
    }
  }
  return false;
}

// Returns: false, with the reason in error, when a given option belongs only
// to modes that no given option chose: --count needs a watch, and --watch
// and --interval need --pid. The narrowest choice missing is named.
bool check_needs(const bool* given, char* error, std::size_t error_size) {
  for (std::size_t k = 0; k < option_count; ++k) {
    const OptionSpec& o = option_table[k];
    for (int width = 1; given[k] && width <= 32; ++width) {
      for (const OptionSpec& c : option_table) {
        if (names_choice(c) && std::popcount(c.chooses) == width && (o.modes & ~c.chooses) == 0 &&
            !chosen(c.chooses, given)) {
          fit_format(error, error_size, "option '--%s' needs '--%s'", o.name, c.name);
          return false;
        }
      }
    }
  }
  return true;
}

// Returns: false, with the reason in error, when a given option belongs to
// none of the modes a given option chose: --characters to no process's,
// --svg to no watch's. The widest choice it is out of is named.
bool check_modes_agree(const bool* given, char* error, std::size_t error_size) {
  for (std::size_t k = 0; k < option_count; ++k) {
    const OptionSpec& o = option_table[k];
    for (int width = 32; given[k] && width >= 1; --width) {
      for (const OptionSpec& c : option_table) {
        if (names_choice(c) && std::popcount(c.chooses) == width && (o.modes & c.chooses) == 0 &&
            chosen(c.chooses, given)) {
          fit_format(error, error_size, "option '--%s' does not go with '--%s'", o.name, c.name);
          return false;
        }
      }
    }
  }
  return true;
}

OptionsOutcome read_options(int argc, char** argv, PlanOptions& options, char* error,
                            std::size_t error_size) {
  options = {nullptr, rate_range.absent,     false, false, false,  0,
             false,   interval_range.absent, 0,     false, nullptr};
  // The messages are the tool's own (opterr off), so that they carry its name
  // rather than the path it was started by. optind = 0 restarts the scan.
  opterr = 0;
  optind = 0;
  bool watch_bare = false;  // a --watch or -w without a value was given
  bool short_bare = false;  // the last of them was -w
  bool given_options[option_count] = {};
  for (;;) {
    const int opt = getopt_long(argc, argv, short_options, long_options.data(), nullptr);
    if (opt == -1) {
      break;
    }
    const OptionSpec* given = spec_of(opt);
    if (given != nullptr) {
      given_options[given - option_table] = true;
    }
    switch (given != nullptr ? given->id : opt) {
      case opt_rate:
        if (!parse_rate(optarg, options.rate)) {
          fit_format(error, error_size,
                     "invalid rate '%s': give a number of iterations a second, at least %g", optarg,
                     rate_range.low);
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
          fit_format(error, error_size, "invalid process ID '%s'", optarg);
          return OptionsOutcome::misuse;
        }
        break;
      case opt_watch:
        options.watch = true;
        if (optarg == nullptr) {
          watch_bare = true;
          short_bare = opt != opt_watch;  // given by its letter
        } else if (!parse_interval(optarg, options.interval)) {
          say_bad_interval(optarg, "--watch=2", error, error_size);
          return OptionsOutcome::misuse;
        }
        break;
      case opt_interval:
        // As watch -n 2 and vmstat 2 do, an interval alone starts the watch.
        options.watch = true;
        if (!parse_interval(optarg, options.interval)) {
          say_bad_interval(optarg, "-i 2", error, error_size);
          return OptionsOutcome::misuse;
        }
        break;
      case opt_count:
        if (!parse_count(optarg, options.count)) {
          fit_format(error, error_size,
                     "invalid count '%s': give a whole number of samples, at least %g", optarg,
                     count_range.low);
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
  if (!check_needs(given_options, error, error_size)) {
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
  return check_modes_agree(given_options, error, error_size) ? OptionsOutcome::ok
                                                             : OptionsOutcome::misuse;
}

// The usage's lines and the help's entries stay within 79 columns.
constexpr std::size_t help_width = 79;
// Where a help entry's text begins, after "  -r, --rate=RATE".
constexpr std::size_t help_column = 23;

// What comes before the tool's name on the usage's first line and on the
// others; as long as each other.
constexpr const char* usage_head = "Usage: ";
constexpr const char* usage_or = "  or:  ";

// Writes piece on the usage line, which has taken column columns so far: a
// piece that would pass help_width goes on a line of its own, under the
// first option.
void put_usage(std::FILE* out, const char* piece, std::size_t& column) {
  const std::size_t indent = std::strlen(usage_head) + std::strlen(tool_name) + 1;
  const std::size_t length = std::strlen(piece);
  if (column + 1 + length > help_width) {
    std::fprintf(out, "\n%*s%s", static_cast<int>(indent), "", piece);
    column = indent + length;
  } else {
    std::fprintf(out, " %s", piece);
    column += 1 + length;
  }
}

// The usage's form of an option: "-r RATE", "-w" (the short form takes no
// value), "--svg=FILE"; between brackets when it is optional.
void put_usage_option(std::FILE* out, const OptionSpec& o, bool optional, std::size_t& column) {
  char piece[64];
  const bool value = o.takes == Takes::value;
  if (o.letter != 0) {
    std::snprintf(piece, sizeof piece, "%s-%c%s%s%s", optional ? "[" : "", o.letter,
                  value ? " " : "", value ? o.value : "", optional ? "]" : "");
  } else {
    std::snprintf(piece, sizeof piece, "%s--%s%s%s%s", optional ? "[" : "", o.name,
                  value ? "=" : "", value ? o.value : "", optional ? "]" : "");
  }
  put_usage(out, piece, column);
}

// A line of the usage for the modes: the option that leads them, then what
// sets them apart from the modes of the lines above (earlier), then what
// they share with those, each in the table's order.
void put_usage_line(std::FILE* out, const char* head, unsigned modes, unsigned earlier, bool file) {
  std::fprintf(out, "%s%s", head, tool_name);
  std::size_t column = std::strlen(head) + std::strlen(tool_name);
  for (const OptionSpec& o : option_table) {
    if (o.chooses == modes) {
      put_usage_option(out, o, false, column);
    }
  }
  for (const bool shared : {false, true}) {
    for (const OptionSpec& o : option_table) {
      if (o.chooses != modes && (o.modes & modes) != 0 && ((o.modes & earlier) != 0) == shared) {
        put_usage_option(out, o, true, column);
      }
    }
  }
  if (file) {
    put_usage(out, "[FILE]", column);
  }
  std::fputc('\n', out);
}

void print_usage(std::FILE* out) {
  put_usage_line(out, usage_head, plan_mode, 0, true);
  put_usage_line(out, usage_or, process_modes, plan_mode, false);
  std::fprintf(out, "%s%s", usage_or, tool_name);
  const char* between = " ";
  for (const OptionSpec& o : option_table) {
    if ((o.modes & info_mode) != 0) {
      std::fprintf(out, "%s-%c", between, o.letter);
      between = " | ";
    }
  }
  std::fputc('\n', out);
}

// An option's entry: its forms, then its help, each line after the first
// indented to the help's column.
void print_entry(std::FILE* out, const OptionSpec& o) {
  char head[64];
  const char* before = o.takes == Takes::value ? "=" : o.takes == Takes::attached ? "[=" : "";
  const char* after = o.takes == Takes::attached ? "]" : "";
  if (o.letter != 0) {
    std::snprintf(head, sizeof head, "  -%c, --%s%s%s%s", o.letter, o.name, before,
                  o.value != nullptr ? o.value : "", after);
  } else {
    std::snprintf(head, sizeof head, "      --%s%s%s%s", o.name, before,
                  o.value != nullptr ? o.value : "", after);
  }
  const std::size_t length = std::strlen(head);
  const std::size_t column = length + 2 > help_column ? length + 2 : help_column;
  std::fprintf(out, "%-*s", static_cast<int>(column), head);
  for (const char* c = o.help; *c != '\0'; ++c) {
    if (*c == '\n') {
      std::fprintf(out, "\n%*s", static_cast<int>(help_column), "");
    } else if (std::strncmp(c, "{low}", 5) == 0) {
      std::fprintf(out, "%g", o.range.low);
      c += 4;
    } else if (std::strncmp(c, "{high}", 6) == 0) {
      std::fprintf(out, "%g", o.range.high);
      c += 5;
    } else if (std::strncmp(c, "{absent}", 8) == 0) {
      std::fprintf(out, "%g", o.range.absent);
      c += 7;
    } else {
      std::fputc(*c, out);
    }
  }
  std::fputc('\n', out);
}

constexpr const char* help_before_options =
    "Prints the timeline of a run of `quillobrantix FILE` without waiting: the\n"
    "program's own run code, linked with pacing routines that count instead of\n"
    "sleeping and spinning. Times count from the process start.\n"
    "\n"
    "Mandatory arguments to long options are mandatory for short options too.\n";

constexpr const char* help_after_options =
    "\n"
    "FILE is read once, as the program reads it: a missing FILE, one that cannot be\n"
    "opened or one that cannot be read gives an empty text, as in the program. A\n"
    "FIFO, or a file whose read would wait, is not waited for: the plan says what\n"
    "the program would do.\n"
    "\n"
    "Exit status: 0 on success, 1 when the rate cannot be measured or the output\n"
    "cannot be written, or for --pid when the process does not exist, has ended, is\n"
    "not a quillobrantix run or cannot be read; 2 on a bad option.\n";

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

void print_plan_help(std::FILE* out) {
  print_usage(out);
  std::fputs(help_before_options, out);
  for (const OptionSpec& o : option_table) {
    print_entry(out, o);
  }
  std::fputs(help_after_options, out);
}
