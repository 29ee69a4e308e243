// The plan tool's command line (its misuses from tests/plan/misuse_cases.txt);
// the measurement of the rates is in test_measure_rate.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "plan/plan_options.h"

namespace {

struct Parsed {
  bool ok;
  PlanOptions options;
  std::string error;
};

Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quillobrantix-plan");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p{};
  char error[256] = "";
  p.ok = parse_plan_options(static_cast<int>(args.size()), argv.data(), p.options, error,
                            sizeof error) == OptionsOutcome::ok;
  p.error = error;
  if (p.ok && p.options.path != nullptr) p.error = p.options.path;  // keep the path past argv
  return p;
}

TEST(PlanOptions, ReadsEachFormAndTakesTheFirstFile) {
  // path is what the plan reports on: the first argument that is not an
  // option, as the program opens its first argument.
  struct Case {
    std::vector<std::string> args;
    std::string path;  // "" for none
    double rate;
    bool characters, help, version;
  } const cases[] = {
      {{}, "", 0, false, false, false},
      {{"a.txt"}, "a.txt", 0, false, false, false},
      {{"a.txt", "b.txt"}, "a.txt", 0, false, false, false},
      {{"--rate=1.3e9", "a.txt"}, "a.txt", 1.3e9, false, false, false},
      {{"--rate", "1.3e9", "a.txt"}, "a.txt", 1.3e9, false, false, false},
      {{"a.txt", "--rate", "1", "--characters"}, "a.txt", 1, true, false, false},
      {{"--characters", "--", "--rate"}, "--rate", 0, true, false, false},
      {{"-"}, "-", 0, false, false, false},
      {{"--help"}, "", 0, false, true, false},
      {{"--version"}, "", 0, false, false, true},
      {{"--ra=5", "--char"}, "", 5, true, false, false},  // unique abbreviations, as getopt_long
                                                          // has them
      // The short forms: a value separate or attached, letters bundled.
      {{"-r", "1.3e9", "a.txt"}, "a.txt", 1.3e9, false, false, false},
      {{"-r1e9", "-c", "a.txt"}, "a.txt", 1e9, true, false, false},
      {{"-cr", "7", "a.txt"}, "a.txt", 7, true, false, false},
      {{"a.txt", "-c", "-r", "2", "-r", "3"}, "a.txt", 3, true, false, false},  // the last rate
      {{"-h"}, "", 0, false, true, false},
      {{"-V"}, "", 0, false, false, true},
      {{"-c", "--", "-r"}, "-r", 0, true, false, false},
      // Every decimal form: a point on either side alone, an exponent with
      // either letter and a sign.
      {{"-r", "5."}, "", 5, false, false, false},
      {{"-r", ".5e10"}, "", 5e9, false, false, false},
      {{"-r", "1E9"}, "", 1e9, false, false, false},
      {{"-r", "2.5e+9"}, "", 2.5e9, false, false, false},
      {{"-r", "25000e-1"}, "", 2500, false, false, false},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.path == nullptr ? "" : p.error, c.path);
    EXPECT_EQ(p.options.rate, c.rate);
    EXPECT_EQ(p.options.characters, c.characters);
    EXPECT_EQ(p.options.help, c.help);
    EXPECT_EQ(p.options.version, c.version);
  }
}

// A control byte of a quoted argument is shown by its value, so the reason
// stays one line (the first case was found by fuzz_plan_options); bytes from
// 128 up print as they are. These arguments hold bytes the misuse table's
// lines cannot, so they are written here.
TEST(PlanOptions, ShowsTheControlBytesOfAQuotedArgumentByTheirValue) {
  const std::string bad_rate = "': give a number of iterations a second, at least 1";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } const cases[] = {
      {{"--pid\n52"}, "unrecognized option '--pid\\x0A52'"},
      {{"--rate", "1\x1b[2J\x7f"}, "invalid rate '1\\x1B[2J\\x7F" + bad_rate},
      {{"-p", "\xC3\xA9\t"}, "invalid process ID '\xC3\xA9\\x09'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }
}

// A reason that quotes a long argument is cut to its room, here 256 bytes,
// and ends in "...". Expected, by hand: the longest beginning that leaves
// room for "..." and the zero byte (252 bytes), cut back to the end of a
// whole escape or UTF-8 character, then "...".
TEST(PlanOptions, AReasonCutToItsRoomEndsInDots) {
  const std::string head = "invalid rate '";  // 14 bytes
  std::string controls_shown;
  for (int k = 0; k < 59; ++k) controls_shown += "\\x01";  // 14 + 59 x 4 = 250; 254 is past 252
  std::string accents;
  std::string accents_shown;
  for (int k = 0; k < 3000; ++k) accents += "\xC3\xA9";
  for (int k = 0; k < 119; ++k) accents_shown += "\xC3\xA9";  // 14 + 119 x 2 = 252
  const struct {
    std::string rate;
    std::string error;
  } cases[] = {
      {std::string(10000, 'x'), head + std::string(238, 'x') + "..."},
      {std::string(5000, '\x01'), head + controls_shown + "..."},
      {accents, head + accents_shown + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rate.substr(0, 8)));
    const Parsed p = parse({"--rate=" + c.rate});
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }
}

// One misuse of tests/plan/misuse_cases.txt: the arguments and the message.
struct MisuseCase {
  int line;
  std::vector<std::string> args;
  std::string error;
};

// Returns: the cases of the table, or none when it cannot be read. An
// argument between double quotes may hold spaces.
std::vector<MisuseCase> read_misuse_cases() {
  std::vector<MisuseCase> cases;
  std::ifstream in(QUILL_MISUSE_CASES);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    const std::size_t arrow = text.find(" => ");
    if (text.empty() || text[0] == '#' || arrow == std::string::npos) continue;
    MisuseCase c{line, {}, text.substr(arrow + 4)};
    for (std::size_t i = 0; i < arrow;) {
      if (text[i] == ' ') {
        ++i;
      } else if (text[i] == '"') {
        const std::size_t close = std::min(text.find('"', i + 1), arrow);
        c.args.push_back(text.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        const std::size_t space = std::min(text.find(' ', i), arrow);
        c.args.push_back(text.substr(i, space - i));
        i = space;
      }
    }
    cases.push_back(c);
  }
  return cases;
}

// The messages come from the table, where their source is said.
TEST(PlanOptions, NamesEachMisuseOfTheTable) {
  const std::vector<MisuseCase> cases = read_misuse_cases();
  ASSERT_FALSE(cases.empty()) << "no case read from " << QUILL_MISUSE_CASES;
  for (const MisuseCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "misuse_cases.txt:" << c.line << ": " << testing::PrintToString(c.args));
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(WatchOptions, ReadsPidAndWatch) {
  // The interval is 1 unless one is given; the last given is the one, and
  // -i or --interval alone starts the watch. count 0 is a watch without end.
  struct Case {
    std::vector<std::string> args;
    int pid;
    bool watch;
    double interval, rate;
    std::uint64_t count;
  } const cases[] = {
      {{"--pid=42"}, 42, false, 1, 0, 0},
      {{"--pid", "42", "--watch"}, 42, true, 1, 0, 0},
      {{"--watch=2.5", "--pid", "7", "--rate=1e9"}, 7, true, 2.5, 1e9, 0},
      {{"--pid", "2147483647", "--watch=0.1"}, 2147483647, true, 0.1, 0, 0},
      {{"-p", "42"}, 42, false, 1, 0, 0},
      {{"-p42", "-w", "-r", "3e9"}, 42, true, 1, 3e9, 0},
      {{"-p", "7", "-i", "2"}, 7, true, 2, 0, 0},
      {{"-p", "7", "-i2.5"}, 7, true, 2.5, 0, 0},
      {{"-p", "7", "-i", ".5"}, 7, true, 0.5, 0, 0},
      {{"-p", "7", "--watch=1e1"}, 7, true, 10, 0, 0},
      {{"--interval", "0.1", "--pid=7"}, 7, true, 0.1, 0, 0},
      {{"--interval=86400", "--pid=7", "-w"}, 7, true, 86400, 0, 0},
      {{"-p", "7", "--watch=2", "-i", "3"}, 7, true, 3, 0, 0},
      {{"-p", "7", "-i", "3", "--watch=2"}, 7, true, 2, 0, 0},
      {{"-p", "7", "-i", "3", "-w"}, 7, true, 3, 0, 0},  // a bare -w keeps the interval
      {{"--pid=7", "--watch=0.1", "--count=3"}, 7, true, 0.1, 0, 3},
      {{"-p", "7", "-w", "-n", "1"}, 7, true, 1, 0, 1},
      {{"-wn3", "-p7"}, 7, true, 1, 0, 3},
      {{"-p", "7", "-i", "2", "-n", "5", "-n", "4"}, 7, true, 2, 0, 4},
      {{"-p", "7", "-w", "--cou", "18446744073709551615"}, 7, true, 1, 0, 18446744073709551615u},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.pid, c.pid);
    EXPECT_EQ(p.options.watch, c.watch);
    EXPECT_EQ(p.options.interval, c.interval);
    EXPECT_EQ(p.options.rate, c.rate);
    EXPECT_EQ(p.options.count, c.count);
    EXPECT_EQ(p.options.path, nullptr);
  }
}

}  // namespace
