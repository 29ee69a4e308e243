// The plan tool's command line and its measurement of the busy-wait rate,
// with a scripted clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plan/measure_rate.h"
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
      {{"--ra=5", "--char"}, "", 5, true, false, false},  // unique abbreviations, as getopt_long has them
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

TEST(PlanOptions, NamesWhatIsWrong) {
  const std::string bad_rate = "': give a number of iterations a second, at least 1";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } const cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=3", "a.txt"}, "unrecognized option '--bogus=3'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"--rate"}, "option '--rate' requires an argument"},
      {{"--characters=yes"}, "option '--characters' doesn't allow an argument"},
      {{"--rate=0.5"}, "invalid rate '0.5" + bad_rate},
      {{"--rate", "0"}, "invalid rate '0" + bad_rate},
      {{"--rate", "-5"}, "invalid rate '-5" + bad_rate},
      {{"--rate", "fast"}, "invalid rate 'fast" + bad_rate},
      {{"--rate", "1e9x"}, "invalid rate '1e9x" + bad_rate},
      {{"--rate", "inf"}, "invalid rate 'inf" + bad_rate},
      {{"--rate", "nan"}, "invalid rate 'nan" + bad_rate},
      {{"--rate", "1e999"}, "invalid rate '1e999" + bad_rate},
      {{"--rate="}, "invalid rate '" + bad_rate},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << testing::PrintToString(c.args);
    EXPECT_EQ(p.error, c.error) << testing::PrintToString(c.args);
  }
}

TEST(WatchOptions, ReadsPidAndWatch) {
  struct Case {
    std::vector<std::string> args;
    int pid;
    bool watch;
    double interval, rate;
  } const cases[] = {
      {{"--pid=42"}, 42, false, 1, 0},
      {{"--pid", "42", "--watch"}, 42, true, 1, 0},
      {{"--watch=2.5", "--pid", "7", "--rate=1e9"}, 7, true, 2.5, 1e9},
      {{"--pid", "2147483647", "--watch=0.1"}, 2147483647, true, 0.1, 0},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.pid, c.pid);
    EXPECT_EQ(p.options.watch, c.watch);
    EXPECT_EQ(p.options.interval, c.interval);
    EXPECT_EQ(p.options.rate, c.rate);
    EXPECT_EQ(p.options.path, nullptr);
  }
  const std::string bad_interval = "': give seconds from 0.1 to 86400 (--watch=2)";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"--pid"}, "option '--pid' requires an argument"},
      {{"--pid=0"}, "invalid process ID '0'"},
      {{"--pid=-3"}, "invalid process ID '-3'"},
      {{"--pid=12x"}, "invalid process ID '12x'"},
      {{"--pid=2147483648"}, "invalid process ID '2147483648'"},
      {{"--pid= 5"}, "invalid process ID ' 5'"},
      {{"--watch"}, "option '--watch' needs '--pid'"},
      {{"--pid=5", "--watch=0.05"}, "invalid interval '0.05" + bad_interval},
      {{"--pid=5", "--watch=inf"}, "invalid interval 'inf" + bad_interval},
      {{"--pid=5", "--watch="}, "invalid interval '" + bad_interval},
      {{"--pid=5", "--watch", "2"}, "the interval of '--watch' goes after '=': --watch=2"},
      {{"--pid=5", "a.txt"},
       "'--pid' takes no FILE: the process reads the file on its own command line"},
      {{"--pid=5", "--characters"}, "option '--characters' does not go with '--pid'"},
  };
  for (const auto& c : bad) {
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << testing::PrintToString(c.args);
    EXPECT_EQ(p.error, c.error) << testing::PrintToString(c.args);
  }
}

// A scripted clock: each spin advances it by ns_per_iteration a step; a
// reading may fail, stand still or step back.
struct ScriptedClock {
  std::uint64_t now = 100000000000;  // 100 s: room for a reading 5 s behind
  std::uint64_t ns_per_iteration = 1;
  std::size_t readings = 0;
  std::size_t fail_from = SIZE_MAX;     // readings from this one on fail
  std::size_t frozen_from = SIZE_MAX;   // spins from this reading on do not move it
  std::size_t back_at = SIZE_MAX;       // this reading is 5 s behind
  std::uint64_t ns_per_call = 0;       // on top of the iterations
  std::size_t slow_call = SIZE_MAX;     // this call (from 0) takes 7 ms longer
  std::size_t spins = 0;
  std::uint64_t spun = 0;  // iterations in all, to see the work stays bounded
  std::vector<std::uint64_t> counts{};
};
ScriptedClock clock_script;

bool scripted_read(std::uint64_t& ns) {
  const std::size_t k = clock_script.readings++;
  if (k >= clock_script.fail_from) return false;
  ns = k == clock_script.back_at ? clock_script.now - 5000000000 : clock_script.now;
  return true;
}

void scripted_spin(std::uint64_t n) {
  clock_script.counts.push_back(n);
  clock_script.spun += n;
  if (clock_script.readings < clock_script.frozen_from) {
    clock_script.now += n * clock_script.ns_per_iteration + clock_script.ns_per_call;
  }
  if (clock_script.spins++ == clock_script.slow_call) clock_script.now += 7000000;
}

TEST(MeasureRate, TimesTheFastestOfThreeCalls) {
  // At 1 ns an iteration a call first lasts 10 ms at 2^24 iterations
  // (2^23 is 8.4 ms), so three calls of 3 * 2^24 follow; one of them is made
  // slower by 7 ms and must not count: calls 0 to 8 double from 2^16 to
  // 2^24, calls 9 to 11 are the timed ones.
  clock_script = {};
  clock_script.slow_call = 10;
  const RateMeasurement m = measure_spin_rate({&scripted_read, &scripted_spin});
  ASSERT_TRUE(m.ok) << m.why;
  EXPECT_EQ(m.iterations, 3u << 24);
  EXPECT_NEAR(m.rate, 1e9, 1);
  EXPECT_NEAR(m.seconds, (3u << 24) / 1e9, 1e-12);
  const std::vector<std::uint64_t> tail(clock_script.counts.end() - 3, clock_script.counts.end());
  EXPECT_EQ(tail, std::vector<std::uint64_t>(3, 3u << 24));
}

TEST(MeasureRate, ABadClockEndsItAtOnce) {
  // Each case ends with a reason, and after a bounded amount of spinning: at
  // most the doubling up to 2^30 and three calls of 3 * 2^30.
  struct Case {
    const char* name;
    ScriptedClock clock;
    const char* why;
  } const cases[] = {
      {"no clock at all", {.fail_from = 0}, "the clock cannot be read"},
      {"a clock that fails later", {.fail_from = 9}, "the clock cannot be read"},
      {"a clock that stands still", {.frozen_from = 0}, "the clock does not advance"},
      {"a clock that stops after a while", {.frozen_from = 10}, "the clock does not advance"},
      {"a clock that runs backwards", {.back_at = 7}, "the clock went backwards"},
      // 1 ns a call, whatever its length: 10 ms are never reached.
      {"a clock that creeps", {.ns_per_iteration = 0, .ns_per_call = 1},
       "the clock advances too slowly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_script = c.clock;
    const RateMeasurement m = measure_spin_rate({&scripted_read, &scripted_spin});
    EXPECT_FALSE(m.ok);
    EXPECT_STREQ(m.why, c.why);
    EXPECT_LE(clock_script.spun, (std::uint64_t{1} << 31) + 9 * (std::uint64_t{1} << 30));
  }
}

}  // namespace
