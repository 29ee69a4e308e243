// The plan tool's record of a run, checked against the banner table of the
// schedule (src/run/run_schedule.h) and the banner's prose, the sleeps of the
// run sequence, the message block's figures (tools/make_message.py's exact
// model, from tests/fixtures/message_run.txt) and the copy loop's pauses by
// character code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "expected_run.h"
#include "plan/plan_json.h"
#include "plan/plan_pacing.h"
#include "plan/plan_report.h"
#include "plan/plan_run.h"
#include "report_words.h"
#include "written_text.h"

namespace {

// At a billion iterations a second, times in seconds are the sleeps in us
// over 10^6 plus the iterations over 10^9.
constexpr double rate = 1e9;

std::uint64_t sum(const std::vector<std::uint64_t>& waits) {
  std::uint64_t total = 0;
  for (const std::uint64_t w : waits) total += w;
  return total;
}

// A scratch folder for the input files.
class Plan : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quill-plan-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  // The plan for `quillobrantix path`, or for no argument when path is empty.
  const RunPlan& plan_for(const std::string& path) {
    EXPECT_TRUE(plan_run(plan_, path.empty() ? nullptr : path.c_str()));
    return plan_;
  }

  std::filesystem::path dir_;
  RunPlan plan_{};
};

TEST_F(Plan, FollowsTheRunUpToTheLine) {
  const RunPlan& p = plan_for(file("fixture", "Hi!\xC8"));
  ASSERT_FALSE(p.log_overflowed);

  EXPECT_EQ(p.opening.sleep_us, 900100u);
  EXPECT_EQ(p.opening.iterations, 0u);
  // The banner begins after the opening sleep; its first byte after its own
  // first sleep and the first slice's wait.
  EXPECT_DOUBLE_EQ(start_seconds(p.banner, rate), 0.9001);
  ASSERT_EQ(p.slice_count, 18u);
  std::uint64_t spun = 0;
  for (std::size_t k = 0; k < 18; ++k) {
    SCOPED_TRACE("slice " + std::to_string(k + 1));
    const PlanSlice& s = p.slices[k];
    EXPECT_EQ(std::string(p.output + s.out_first, s.out_count),
              std::string(expected_slices[k].text, 4));
    EXPECT_EQ(std::vector<std::uint64_t>(s.waits, s.waits + s.wait_count),
              expected_slices[k].waits);
    EXPECT_EQ(s.span.sleep_us, slice_pause_us);
    spun += sum(expected_slices[k].waits);
    const double arrival =
        0.9001 + 0.555555 * static_cast<double>(k + 1) + static_cast<double>(spun) / rate;
    EXPECT_NEAR(start_seconds(s.span, rate) + length_seconds(s.span, rate), arrival, 1e-9);
  }
  EXPECT_DOUBLE_EQ(start_seconds(p.slices[0].span, rate) + length_seconds(p.slices[0].span, rate),
                   0.9001 + 0.555555 + static_cast<double>(sum(expected_slices[0].waits)) / rate);
  EXPECT_EQ(p.banner.iterations, spun);
  EXPECT_EQ(p.banner.sleep_us, 18u * 555555u);

  EXPECT_EQ(p.long_sleep.sleep_us, 90010000u);
  EXPECT_EQ(p.long_sleep.start_us, 900100u + 18u * 555555u);
  EXPECT_EQ(p.long_sleep.start_iterations, spun);

  const ReductionPlan& r = p.reduction;
  EXPECT_TRUE(r.ends);
  EXPECT_EQ(r.passes, static_cast<std::uint32_t>(expected_passes));
  EXPECT_EQ(r.span.sleep_us, 1000u * expected_passes);
  EXPECT_EQ(r.span.start_us, 900100u + 18u * 555555u + 90010000u);
  ASSERT_EQ(r.first_wait_count, 2);
  EXPECT_EQ(r.first_waits[0], expected_first_waits[0]);
  EXPECT_EQ(r.first_waits[1], expected_first_waits[1]);
  // The sum of every wait of every pass, from make_message.py's model.
  EXPECT_TRUE(r.span.iterations == expected_reduction.wait_total);

  EXPECT_EQ(p.banner_bytes, 72u);
  EXPECT_EQ(std::string(p.output, p.banner_bytes), expected_banner);
  EXPECT_EQ(std::string(p.output + p.banner_bytes, p.line_length), expected_line);

  EXPECT_EQ(p.input.outcome, InputOutcome::text);
  EXPECT_EQ(p.input.bytes_read, 4u);
  EXPECT_EQ(p.input.length, 4u);
}

TEST_F(Plan, CopyCycleOfTheFixtureText) {
  const CopyPlan& c = plan_for(file("fixture", "Hi!\xC8")).copy;
  ASSERT_TRUE(c.reached);
  // 'H' (72) and 'i' (105) pause: a spin of 100000, then a spin and a sleep
  // of (c - 64) * 100000 + 100: 800100 and 4100100. '!' (33), byte 200 (code
  // -56) and the 28 zero bytes past the end do not. Each of the 32 ends in
  // the 99999999-iteration XOR wait.
  const std::int32_t codes[4] = {'H', 'i', '!', -56};
  for (std::size_t pos = 0; pos < cycle_length; ++pos) {
    EXPECT_EQ(c.characters[pos].code, pos < 4 ? codes[pos] : 0) << pos;
    EXPECT_EQ(c.characters[pos].xor_iterations, 99999999u) << pos;
  }
  EXPECT_EQ(c.characters[0].span.sleep_us, 800100u);
  EXPECT_EQ(c.characters[1].span.sleep_us, 4100100u);
  EXPECT_EQ(c.characters[1].span.start_us, 800100u);
  EXPECT_EQ(c.cycle.sleep_us, 800100u + 4100100u);
  EXPECT_EQ(c.spin_iterations, 2u * 100000u + 800100u + 4100100u);
  EXPECT_EQ(c.xor_iterations, 32u * 99999999u);
}

TEST_F(Plan, BadInputGivesAnEmptyTextAndSaysWhy) {
  // The FIFO has no writer: the program would wait in open, and a plan that
  // opened it the same way would wait with it. The alarm ends such a plan.
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  alarm(20);
  struct Case {
    const char* name;
    std::string path;  // "" stands for no argument
    InputOutcome outcome;
    int errno_value;
    std::size_t bytes_read;
    std::size_t length;
  } const cases[] = {
      {"no argument", "", InputOutcome::no_path, 0, 0, 0},
      {"no such file", (dir_ / "absent").string(), InputOutcome::cannot_open, ENOENT, 0, 0},
      {"a directory", dir_.string(), InputOutcome::read_failed, EISDIR, 0, 0},
      {"an empty file", file("empty", ""), InputOutcome::empty_file, 0, 0, 0},
      {"a zero byte at 2", file("zero", std::string("ab\0cd", 5)), InputOutcome::text, 0, 5, 2},
      {"300 bytes: the first 256", file("long", std::string(300, 'x')), InputOutcome::text, 0, 256,
       256},
      {"a FIFO", fifo, InputOutcome::fifo, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunPlan& p = plan_for(c.path);
    EXPECT_EQ(p.input.outcome, c.outcome);
    EXPECT_EQ(p.input.errno_value, c.errno_value);
    EXPECT_EQ(p.input.bytes_read, c.bytes_read);
    EXPECT_EQ(p.input.length, c.length);
    // An empty text pauses nowhere in the copy loop.
    if (c.length == 0) {
      EXPECT_EQ(p.copy.cycle.sleep_us, 0u);
      EXPECT_EQ(p.copy.spin_iterations, 0u);
    }
  }
  alarm(0);
}

TEST_F(Plan, AReadThatWouldWaitIsReportedNotWaitedFor) {
  // A terminal with nothing typed: the program's read would wait for a line.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  const std::string terminal = ptsname(master);
  alarm(20);
  const RunPlan& p = plan_for(terminal);
  alarm(0);
  close(master);
  EXPECT_EQ(p.input.outcome, InputOutcome::would_wait);
  EXPECT_EQ(p.input.errno_value, EAGAIN);
  EXPECT_EQ(p.input.bytes_read, 0u);
}

TEST(PlanReduction, CountsPassesAndStopsOneThatNeverEnds) {
  constexpr std::uint64_t w2 = 1000;
  struct Case {
    const char* name;
    WordBlock start;
    bool ends;
    std::uint32_t passes;
    std::uint8_t first_wait_count;
    std::uint64_t first_waits[2];
  } const cases[] = {
      // Equal words: one pass with one wait of |w0|.
      {"w0 = w1 = -7", {{std::uint64_t(-7), std::uint64_t(-7), 3, 5}}, true, 1, 1, {7, 0}},
      // Waits of 0 and 1 in the first pass, then equal words.
      {"0, 1, 0, 5", {{0, 1, 0, 5}}, true, 2, 2, {0, 1}},
      // The stored text 'Ds0i#X2xs"}&yVB-Pg0I(G51A_vID$(e' needs exactly 65
      // passes (found by search with the encoder's exact model): the guard
      // must let it end. Its first waits are w0 + w2 and w1 + w2.
      {"65 passes",
       {{0x7832582369307344, 0x2D425679267D2273, 0x3135472849306750, 0x6528244449765F41}},
       true,
       65,
       2,
       {12206900462475074196u, 6807082678482733507u}},
      // Below w2 and at w2: they settle one apart and never meet; the 66th
      // pass must not begin.
      {"w2 - 1, w2", {{w2 - 1, w2, w2, 0}}, false, pass_limit, 2, {2 * w2 - 1, 2 * w2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReductionPlan r{};
    ASSERT_TRUE(plan_reduction(r, c.start));
    EXPECT_EQ(r.ends, c.ends);
    EXPECT_EQ(r.passes, c.passes);
    ASSERT_EQ(r.first_wait_count, c.first_wait_count);
    for (std::uint8_t k = 0; k < c.first_wait_count; ++k) {
      EXPECT_EQ(r.first_waits[k], c.first_waits[k]);
    }
  }
}

// The report of a plan, as text.
std::string report(const RunPlan& plan, const ReportOptions& options) {
  return written([&](std::FILE* f) { print_plan(f, plan, options); });
}

TEST_F(Plan, TheAxisKeepsEveryMarkWhereTwoShareAColumn) {
  // At 1.3 x 10^9 a second the reduction begins at 112.1 s (sleeps of
  // 0.9001 + 9.99999 + 90.01 s, 14545417919 banner iterations), and a copy
  // cycle of 16 'z' lasts 16 * 5.8001 s of sleeps, 2.46 s of XOR waits and
  // 0.07 s of spins, 95.3 s. At six columns a decade both fall on column 12
  // (6 log10 112.1 = 12.3, 6 log10 95.3 = 11.9): the later mark moves one
  // column right, and none is lost.
  const RunPlan& p = plan_for(file("zs", std::string(16, 'z')));
  const std::string out = report(p, {"zs",
                                     {{1.3e9, RateSource::given}, "given", nullptr},
                                     {{1.3e9, RateSource::given}, "given", nullptr},
                                     false});
  const std::size_t axis = out.find("Time axis");
  ASSERT_NE(axis, std::string::npos) << out;
  const std::size_t row_start = out.find('\n', axis) + 1;
  const std::string row = out.substr(row_start, out.find('\n', row_start) - row_start);
  for (const char mark : {'B', 'R', 'L', 'c'}) {
    EXPECT_EQ(std::count(row.begin(), row.end(), mark), 1) << mark << " in [" << row << "]";
  }
  EXPECT_EQ(row.find('R') + 1, row.find('c')) << row;
}

TEST_F(Plan, TheCopyLoopsXorWaitsAreTimedAtTheirOwnRate) {
  // The fixture's cycle (see CopyCycleOfTheFixtureText): 4900200 us of
  // sleeps, 5100200 spin iterations ('H' 900100, 'i' 4200100) and 32 XOR
  // waits of 99999999. Each time below is sleep / 10^6 + spin / rate +
  // xor / xor_rate, worked out by hand and rounded as the report rounds;
  // the banner's end is 10.90009 s of sleeps and 14545417919 / rate.
  struct Case {
    double rate, xor_rate;
    const char* rates;
    const char* banner;
    const char* cycle;
    const char* rows[4];  // positions 0, 1, 2 and 31, spaces squeezed
    const char* axis;
  } const cases[] = {
      {1e9,
       2.5e8,
       "Busy waits are timed at 1 x 10^9 iterations a second (spin given).\n"
       "The copy loop's XOR waits are timed at 2.5 x 10^8 iterations a second (XOR given).\n"
       "XOR spread\n",
       "from 900.1 ms to 25.45 s\n",
       "spin waits 5100200 iterations (5.1 ms), XOR waits 3199999968 iterations (12.80 s); "
       "a cycle takes 17.71 s,",
       {"0 \"H\" 72 0 s 800100 900100 99999999 1.20 s",
        "1 \"i\" 105 1.20 s 4100100 4200100 99999999 4.50 s",
        "2 \"!\" 33 5.71 s 0 0 99999999 400.0 ms", "31 \"\\0\" 0 17.31 s 0 0 99999999 400.0 ms"},
       "repeated for ever after L): 17.71 s\n"},
      {2.5e8,
       1e9,
       "Busy waits are timed at 2.5 x 10^8 iterations a second (spin given).\n"
       "The copy loop's XOR waits are timed at 1 x 10^9 iterations a second (XOR given).\n"
       "XOR spread\n",
       "from 900.1 ms to 1.2 min\n",
       "spin waits 5100200 iterations (20.4 ms), XOR waits 3199999968 iterations (3.20 s); "
       "a cycle takes 8.12 s,",
       {"0 \"H\" 72 0 s 800100 900100 99999999 903.7 ms",
        "1 \"i\" 105 903.7 ms 4100100 4200100 99999999 4.22 s",
        "2 \"!\" 33 5.12 s 0 0 99999999 100.0 ms", "31 \"\\0\" 0 8.02 s 0 0 99999999 100.0 ms"},
       "repeated for ever after L): 8.12 s\n"},
  };
  const RunPlan& p = plan_for(file("fixture", "Hi!\xC8"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rates);
    const std::string out =
        report(p, {"fixture",
                   {{c.rate, RateSource::given}, "spin given", nullptr},
                   {{c.xor_rate, RateSource::measured}, "XOR given", "XOR spread"},
                   true});
    const std::string words = squeezed(out);
    EXPECT_NE(words.find(squeezed(c.rates)), std::string::npos) << out;
    EXPECT_NE(words.find(squeezed(c.banner)), std::string::npos) << out;
    EXPECT_NE(words.find(squeezed(c.cycle)), std::string::npos) << out;
    // The rows with every run of spaces made one, so that the table's
    // column widths do not matter.
    std::string rows;
    for (const char ch : out) {
      if (ch != ' ' || rows.empty() || rows.back() != ' ') rows += ch;
    }
    for (const char* row : c.rows) {
      EXPECT_NE(rows.find(std::string("\n ") + row + "\n"), std::string::npos) << row << "\n"
                                                                               << out;
    }
    EXPECT_NE(words.find(squeezed(c.axis)), std::string::npos) << out;
  }
}

TEST_F(Plan, TheJsonNamesEachRatesSourceAsItsRecordSaysIt) {
  // Expected: docs/json.md's rates.*.source, "given" for --rate and
  // "measured" for a rate timed here, whether or not a line on its spread
  // goes with it.
  struct Case {
    RateSource spin;
    const char* spin_spread;
    RateSource xor_wait;
    const char* xor_spread;
    const char* expected;
  };
  const Case cases[] = {
      {RateSource::given, nullptr, RateSource::given, nullptr,
       R"("spin_wait":{"iterations_per_s":1000000000,"source":"given")"
       R"(|"xor_wait":{"iterations_per_s":1000000000,"source":"given")"},
      {RateSource::measured, nullptr, RateSource::measured, "spread",
       R"("spin_wait":{"iterations_per_s":1000000000,"source":"measured")"
       R"(|"xor_wait":{"iterations_per_s":1000000000,"source":"measured")"},
  };
  const RunPlan& p = plan_for(file("fixture", "Hi!\xC8"));
  for (const Case& c : cases) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    print_plan_json(out, p,
                    {"fixture",
                     {{1e9, c.spin}, "spin", c.spin_spread},
                     {{1e9, c.xor_wait}, "xor", c.xor_spread},
                     false});
    std::fclose(out);
    const std::string json(text, size);
    std::free(text);
    const std::string expected = c.expected;
    const std::size_t bar = expected.find('|');
    EXPECT_NE(json.find(expected.substr(0, bar)), std::string::npos) << json;
    EXPECT_NE(json.find(expected.substr(bar + 1)), std::string::npos) << json;
  }
}

TEST(PlanReport, SaysWhenTheReductionNeverEnds) {
  static RunPlan plan{};
  ASSERT_TRUE(plan_reduction(plan.reduction, {{999, 1000, 1000, 0}}));
  const std::string out = report(plan, {nullptr,
                                        {{rate, RateSource::given}, "given", nullptr},
                                        {{rate, RateSource::given}, "given", nullptr},
                                        false});
  const std::string words = squeezed(out);
  EXPECT_NE(words.find("NEVER ENDS: pass 66 began"), std::string::npos) << out;
  EXPECT_NE(words.find("w0 starts below w2 and w1 at or above it"), std::string::npos) << out;
  EXPECT_NE(words.find("Line: NEVER printed"), std::string::npos) << out;

  // The JSON of the same plan says what the text says: pass 66 began (a
  // count, as every count, a string of digits), w0 below w2 and w1 not.
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* json_out = open_memstream(&text, &size);
  ASSERT_NE(json_out, nullptr);
  print_plan_json(json_out, plan,
                  {nullptr,
                   {{rate, RateSource::given}, "given", nullptr},
                   {{rate, RateSource::given}, "given", nullptr},
                   false});
  std::fclose(json_out);
  const std::string json(text, size);
  std::free(text);
  EXPECT_NE(json.find("\"never_ends\":{\"stopped_at_pass\":\"66\",\"w0_below_w2\":true,"
                      "\"w1_below_w2\":false}"),
            std::string::npos)
      << json;
}

}  // namespace
