// Where a running program stands, as a pure function of what is read of it:
// the road of the run (played from the run code), and a table of counters,
// states and times whose places are written from the banner table of the
// schedule (src/run/run_schedule.h) and the reduction's waits
// (tools/make_message.py's exact model, tests/fixtures/message_run.txt),
// never from the code under test. Also the estimate used when the counter
// cannot be read and the counter's wrap at 2^64 (the readers of /proc's
// formats are in tests/plan/proc/test_proc_files.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "example_road.h"
#include "expected_run.h"
#include "plan/run_road.h"
#include "proc/proc_reader.h"
#include "watch/watch_json.h"
#include "watch/watch_position.h"
#include "watch/watch_report.h"

namespace {

// From tools/make_message.py's model of the reduction of the stored text:
// the last pass's single wait, and the sum of every wait.
const std::uint64_t last_wait = expected_reduction.last_wait;
const WideCount reduction_total = expected_reduction.wait_total;

constexpr std::uint64_t opening_us = 900100;
constexpr std::uint64_t long_sleep_us = 90010000;

// Iterations before banner slice k (1-based) begins its waits, from the
// banner table.
std::uint64_t before_slice(std::size_t k) {
  std::uint64_t total = 0;
  for (std::size_t j = 0; j + 1 < k; ++j) {
    for (const std::uint64_t w : expected_slices[j].waits) total += w;
  }
  return total;
}

const std::uint64_t banner_total = before_slice(19);

// Wait j (1-based) before slice k.
std::uint64_t slice_wait(std::size_t k, std::size_t j) {
  return expected_slices[k - 1].waits[j - 1];
}

// Seconds slept when the sleep before slice k begins.
double sleep_before_slice_s(std::size_t k) {
  return static_cast<double>(opening_us + slice_pause_us * (k - 1)) / 1e6;
}

class Watch : public ExampleRoadTest {};

struct Expected {
  const char* what;
  WideCount counter;
  char state;
  double off_cpu_s;  // NaN: not known
  std::int64_t writes;
  Stage stage;
  StepKind kind;
  std::uint32_t part;  // slice, pass or copy position
  std::uint8_t wait;   // of a busy wait; 0 otherwise
  std::uint8_t wait_count;
  WideCount done;  // iterations of a wait, microseconds of a sleep
};

void expect_at(const Road& road, const Expected& e) {
  SCOPED_TRACE(e.what);
  const Position p = locate(road, {e.counter, e.writes, e.state, e.off_cpu_s});
  ASSERT_LT(p.step, road.count);
  ASSERT_FALSE(p.beyond);
  const RoadStep& s = road.steps[p.step];
  EXPECT_EQ(static_cast<int>(s.stage), static_cast<int>(e.stage));
  EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(e.kind));
  EXPECT_EQ(s.part, e.part);
  EXPECT_EQ(s.wait, e.wait);
  EXPECT_EQ(s.wait_count, e.wait_count);
  if (s.kind == StepKind::sleep) {
    ASSERT_TRUE(p.sleep_known);
    // Seconds to microseconds in floating point: within one.
    EXPECT_NEAR(static_cast<double>(p.done), static_cast<double>(e.done), 1.0);
  } else {
    EXPECT_TRUE(p.done == e.done) << static_cast<double>(p.done) << " done, expected "
                                  << static_cast<double>(e.done);
  }
}

const double unknown = NAN;

TEST_F(Watch, PlacesTheBannerToTheIteration) {
  const Expected cases[] = {
      {"the opening sleep, half a second in", 0, 'S', 0.5, 0, Stage::opening_sleep, StepKind::sleep,
       0, 0, 0, 500000},
      {"running before the opening sleep: starting up", 0, 'R', 0.003, 0, Stage::opening_sleep,
       StepKind::sleep, 0, 0, 0, 3000},
      {"the banner's own first sleep", 0, 'S', 1.2, 0, Stage::banner, StepKind::sleep, 1, 0, 0,
       299900},
      {"running at a count of 0: slice 1's wait has begun", 0, 'R', 1.46, 0, Stage::banner,
       StepKind::spin, 1, 1, 1, 0},
      {"the first iteration of a wait", 1, 'R', unknown, 0, Stage::banner, StepKind::spin, 1, 1, 1,
       1},
      {"the last iteration of a wait", slice_wait(1, 1) - 1, 'R', unknown, 0, Stage::banner,
       StepKind::spin, 1, 1, 1, slice_wait(1, 1) - 1},
      {"slice 1's waits done, its write not yet made", before_slice(2), 'R', unknown, 0,
       Stage::banner, StepKind::write, 1, 0, 0, 0},
      {"the sleep between slices 1 and 2", before_slice(2), 'S', sleep_before_slice_s(2) + 0.3, 1,
       Stage::banner, StepKind::sleep, 2, 0, 0, 300000},
      {"slice 2's three waits: the second, not yet begun", before_slice(2) + slice_wait(2, 1), 'R',
       unknown, 1, Stage::banner, StepKind::spin, 2, 2, 3, 0},
      {"slice 2's three waits: the last iteration of the third", before_slice(3) - 1, 'R', unknown,
       1, Stage::banner, StepKind::spin, 2, 3, 3, slice_wait(2, 3) - 1},
      {"slice 13's three waits: the second", before_slice(13) + slice_wait(13, 1) + 5, 'R', unknown,
       12, Stage::banner, StepKind::spin, 13, 2, 3, 5},
      {"slice 13's three waits: the third",
       before_slice(13) + slice_wait(13, 1) + slice_wait(13, 2), 'R', unknown, 12, Stage::banner,
       StepKind::spin, 13, 3, 3, 0},
      {"the sleep after slice 3, at the count slice 3 left", before_slice(4), 'S',
       sleep_before_slice_s(4) + 0.1, 3, Stage::banner, StepKind::sleep, 4, 0, 0, 100000},
      {"slice 4's second wait", before_slice(4) + slice_wait(4, 1) + 1000, 'R', unknown, 3,
       Stage::banner, StepKind::spin, 4, 2, 2, 1000},
      {"the last slice", before_slice(19) - 1, 'R', unknown, 17, Stage::banner, StepKind::spin, 18,
       1, 1, slice_wait(18, 1) - 1},
  };
  for (const Expected& e : cases) expect_at(road(), e);
}

TEST_F(Watch, PlacesTheLongSleepAndTheReduction) {
  const double banner_sleeps_s = sleep_before_slice_s(19);
  const WideCount first = WideCount{banner_total} + expected_first_waits[0];
  const WideCount line = WideCount{banner_total} + reduction_total;
  ReductionWait wrap{};
  if (!reduction_wait_passing(banner_total, WideCount{1} << 64, wrap)) {
    GTEST_SKIP() << "the stored text's reduction ends before 2^64 iterations in all";
  }
  const Expected cases[] = {
      {"the long sleep, 30 s in", banner_total, 'S', banner_sleeps_s + 30, 18, Stage::long_sleep,
       StepKind::sleep, 0, 0, 0, 30000000},
      {"the long sleep, its last second", banner_total, 'S', banner_sleeps_s + 89.01, 18,
       Stage::long_sleep, StepKind::sleep, 0, 0, 0, 89010000},
      {"the first pass's sleep", banner_total, 'S',
       static_cast<double>(opening_us + 18 * slice_pause_us + long_sleep_us + 400) / 1e6, 18,
       Stage::reduction, StepKind::sleep, 1, 0, 0, 400},
      {"the first pass's first wait, its first iteration", WideCount{banner_total} + 1, 'R',
       unknown, 18, Stage::reduction, StepKind::spin, 1, 1, 2, 1},
      {"the first pass's first wait, its last iteration", first - 1, 'R', unknown, 18,
       Stage::reduction, StepKind::spin, 1, 1, 2, expected_first_waits[0] - 1},
      {"the wait that takes the count past 2^64 iterations in all, past it", wrap.at, 'R', unknown,
       18, Stage::reduction, StepKind::spin, wrap.pass, wrap.wait, wrap.wait_count, wrap.done},
      {"the last pass's single wait, its last iteration", line - 1, 'R', unknown, 18,
       Stage::reduction, StepKind::spin, static_cast<std::uint32_t>(expected_passes), 1, 1,
       last_wait - 1},
  };
  for (const Expected& e : cases) expect_at(road(), e);
  ASSERT_GT(wrap.at, WideCount{1} << 64);
  EXPECT_EQ(road().passes, static_cast<std::uint32_t>(expected_passes));
  EXPECT_TRUE(step_start(road(), road().line_step).spun == line);
}

TEST_F(Watch, ResolvesAWrappedCounterWithTheCpuTime) {
  const WideCount two_64 = WideCount{1} << 64;
  ReductionWait wrap{};
  if (!reduction_wait_passing(banner_total, two_64, wrap)) {
    GTEST_SKIP() << "the stored text's reduction ends before 2^64 iterations in all";
  }
  const WideCount past = wrap.at;
  const std::uint64_t word = static_cast<std::uint64_t>(past);  // what the 64-bit word holds
  const WideCount far = 3 * two_64 + 123;
  struct Case {
    const char* what;
    std::uint64_t word;
    double expected;
    WideCount count;
  } const cases[] = {
      {"no wrap yet", 5000, 4000.0, 5000},
      {"once wrapped, the rate 30 % low", word, static_cast<double>(past) * 0.7, past},
      {"once wrapped, the rate 40 % high", word, static_cast<double>(past) * 1.4, past},
      {"three wraps, the rate 10 % high", 123, static_cast<double>(far) * 1.1, far},
      {"no expectation", 77, NAN, 77},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(unwrap_counter(c.word, c.expected) == c.count) << c.what;
  }
  // The wrapped word placed on the road once resolved.
  expect_at(road(),
            {"the wait past 2^64 from the wrapped word",
             unwrap_counter(word, static_cast<double>(past) * 1.2), 'R', unknown, 18,
             Stage::reduction, StepKind::spin, wrap.pass, wrap.wait, wrap.wait_count, wrap.done});
}

TEST_F(Watch, PlacesTheCopyLoopByCycles) {
  // The example's first 32 characters, "A quiet afternoon, copied slowly":
  // a code c above 64 spins 100000 and (c - 64) * 100000 + 100.
  const std::string text = "A quiet afternoon, copied slowly";
  WideCount cycle = 0;
  for (const char c : text) {
    if (c > 64) cycle += 100000 + static_cast<std::uint64_t>(c - 64) * 100000 + 100;
  }
  const WideCount start = WideCount{banner_total} + reduction_total;
  const Position second = locate(road(), {start + cycle + 100000 + 5, -1, 'R', unknown});
  const RoadStep& s = road().steps[second.step];
  EXPECT_EQ(static_cast<int>(s.stage), static_cast<int>(Stage::copy_loop));
  EXPECT_EQ(s.part, 0u);
  EXPECT_EQ(s.wait, 2u);
  EXPECT_EQ(s.code, 'A');
  EXPECT_TRUE(second.done == 5u);
  // Second cycle: the first cycle completed, or the step in the second copy
  // the road holds.
  EXPECT_TRUE(second.cycle + (second.step >= road().copy_first + road().cycle_steps ? 1 : 0) == 1u);

  // Right after the first cycle's last busy wait ('y', position 31): running,
  // it is in an XOR wait, which the counter cannot see.
  const Position end = locate(road(), {start + cycle, -1, 'R', unknown});
  const RoadStep& x = road().steps[end.step];
  EXPECT_EQ(static_cast<int>(x.kind), static_cast<int>(StepKind::xor_wait));
  EXPECT_EQ(x.part, 31u);
  EXPECT_TRUE(end.cycle == 0u && end.step < road().copy_first + road().cycle_steps);
}

TEST_F(Watch, PassesOverAZeroLengthWait) {
  // A reduction whose first pass spins 0 then 7 iterations, and whose second
  // pass spins 5: spin_wait(0) adds nothing to the counter.
  static RunPlan plan;
  ASSERT_TRUE(plan_run(plan, nullptr));
  const PaceEvent passes[] = {{PaceKind::sleep, true, 0, 1000, 72},
                              {PaceKind::spin, true, 0, 0, 72},
                              {PaceKind::spin, true, 0, 7, 72},
                              {PaceKind::sleep, true, 0, 1000, 72},
                              {PaceKind::spin, true, 0, 5, 72}};
  static Road small;
  road_from_calls(small, plan, passes, 5, nullptr, 0);
  const double pass_2_s =
      static_cast<double>(opening_us + 18 * slice_pause_us + long_sleep_us + 1000 + 300) / 1e6;
  const double pass_1_s =
      static_cast<double>(opening_us + 18 * slice_pause_us + long_sleep_us + 500) / 1e6;
  const Expected cases[] = {
      {"asleep before the zero wait", banner_total, 'S', pass_1_s, 18, Stage::reduction,
       StepKind::sleep, 1, 0, 0, 500},
      {"running past the zero wait", banner_total, 'R', unknown, 18, Stage::reduction,
       StepKind::spin, 1, 2, 2, 0},
      {"inside the wait after it", WideCount{banner_total} + 3, 'R', unknown, 18, Stage::reduction,
       StepKind::spin, 1, 2, 2, 3},
      {"the second pass's sleep", WideCount{banner_total} + 7, 'S', pass_2_s, 18, Stage::reduction,
       StepKind::sleep, 2, 0, 0, 300},
      {"the second pass's wait", WideCount{banner_total} + 8, 'R', unknown, 18, Stage::reduction,
       StepKind::spin, 2, 1, 1, 1},
  };
  for (const Expected& e : cases) expect_at(small, e);
  EXPECT_TRUE(locate(small, {WideCount{banner_total} + 13, -1, 'R', unknown}).beyond);
}

TEST_F(Watch, EstimatesWithinWhatTheOtherFiguresAllow) {
  const double rate = 2e9;
  struct Case {
    const char* what;
    double cpu_s;
    double rate;
    Observation seen;  // counter unused
    WideCount low, high;
  } const cases[] = {
      // Asleep after slice 3 with the rate 30 % off: at that sleep exactly.
      {"asleep, the rate off",
       static_cast<double>(before_slice(4)) / rate,
       rate * 1.3,
       {0, -1, 'S', sleep_before_slice_s(4) + 0.25},
       before_slice(4),
       before_slice(4)},
      // Running slice 4's waits, the rate three times too high: the writes
      // and the time slept keep it within the slice.
      {"running, three writes, the rate far off",
       static_cast<double>(before_slice(4)) / rate,
       rate * 3,
       {0, 3, 'R', sleep_before_slice_s(5) + 0.05},
       before_slice(4),
       before_slice(5)},
      // A stop made the time off the CPU a minute too long: the write count
      // is a fact and wins.
      {"the time off the CPU too long",
       static_cast<double>(before_slice(4)) / rate,
       rate,
       {0, 3, 'R', 60},
       before_slice(4),
       before_slice(5)},
      // No writes known, running, the rate half the process's: its time off
      // the CPU points at slice 4, but the count stays within its CPU time
      // at that rate and its tolerance of 15 % (docs/watching.md), in slice
      // 3's wait.
      {"running, the time slept ahead of the CPU time",
       static_cast<double>(before_slice(4) + 1000) / rate,
       rate * 0.5,
       {0, -1, 'R', sleep_before_slice_s(5) + 0.05},
       before_slice(3),
       static_cast<WideCount>(static_cast<double>(before_slice(4) + 1000) / 2 * 1.15)},
      // In the reduction the sleeps are a millisecond each and say nothing:
      // the CPU time places it.
      {"the reduction",
       static_cast<double>(banner_total + 1000000000000000u) / rate,
       rate,
       {0, 18, 'R', sleep_before_slice_s(19) + 90.5},
       WideCount{banner_total} + 999999000000000u,
       WideCount{banner_total} + 1000001000000000u},
  };
  for (const Case& c : cases) {
    const WideCount e = estimate_position(road(), c.cpu_s, c.rate, c.seen).counter;
    EXPECT_TRUE(e >= c.low && e <= c.high) << c.what << ": " << static_cast<double>(e);
  }
}

TEST(WatchBars, UseALogScaleOnlyWhereALinearOneStaysEmpty) {
  struct Case {
    double done, total, seconds, fraction;
    bool log_scale;
  } const cases[] = {
      {5, 10, 10, 0.5, false},
      {1, 1e9, 1, 1e-9, false},  // a second's wait fills soon enough
      {1e9, 1e19, 8e9, 9.0 / 19.0, true},
      {5e17, 1e19, 8e9, 0.05, false},  // two cells show: linear again
      {20, 10, 10, 1, false},
      // A ten-minute wait fills soon enough, however little is done.
      {1, 1e9, 600, 1e-9, false},
      // One cell of 40 filled: linear, however long the whole takes.
      {1, 40, 1e6, 1.0 / 40, false},
      // An hour exactly is no more than an hour; a second more is, and 9 of
      // 3601 sits at log10(1 + 9) / log10(1 + 3601).
      {9, 3600, 3600, 9.0 / 3600, false},
      {9, 3601, 3601, 1 / std::log10(3602.0), true},
  };
  for (const Case& c : cases) {
    const BarFill f = bar_fill(c.done, c.total, c.seconds);
    EXPECT_NEAR(f.fraction, c.fraction, 1e-6) << c.done << " of " << c.total;
    EXPECT_EQ(f.log_scale, c.log_scale) << c.done << " of " << c.total;
  }
  char bar[bar_width + 3];
  format_bar({0.5, false}, bar, sizeof bar);
  // Appended, not added up: g++ 12 sees a false overlap in the sum's inlined
  // copies (-Wrestrict).
  std::string half = "[";
  half.append(20, '#').append(20, '.').append("]");
  EXPECT_EQ(std::string(bar), half);
}

std::string text_of(const FrameLine& l) { return std::string(l.text, l.length); }

TEST(WatchFrame, KeepsEachLineAndMarksWhatItCouldNotHold) {
  static Frame frame;
  std::FILE* f = open_frame(frame);
  ASSERT_NE(f, nullptr);
  const std::string long_line(2000, 'x');
  std::fprintf(f, "title\n\nNow: x\n%s\nlast", long_line.c_str());
  std::fclose(f);
  ASSERT_EQ(frame.count, 5u);
  EXPECT_EQ(text_of(frame.lines[0]), "title");
  EXPECT_EQ(text_of(frame.lines[1]), "");
  EXPECT_EQ(text_of(frame.lines[2]), "Now: x");
  EXPECT_EQ(text_of(frame.lines[3]), long_line.substr(0, frame_line_capacity - 1));
  EXPECT_TRUE(frame.lines[3].cut);
  EXPECT_EQ(text_of(frame.lines[4]), "last");
  EXPECT_FALSE(frame.lines[4].cut);

  // Past the last line it holds, the rest joins that line, marked.
  f = open_frame(frame);
  ASSERT_NE(f, nullptr);
  for (int k = 0; k < 70; ++k) {
    std::fprintf(f, "L%d\n", k);
  }
  std::fclose(f);
  ASSERT_EQ(frame.count, frame_max_lines);
  EXPECT_EQ(text_of(frame.lines[frame_max_lines - 1]), "L63L64L65L66L67L68L69");
  EXPECT_TRUE(frame.lines[frame_max_lines - 1].cut);
  EXPECT_FALSE(frame.lines[frame_max_lines - 2].cut);
}

TEST(WatchFrame, WrapsEveryLineAsASingleReportIsWrapped) {
  // Rows worked out by hand from write_wrapped's rules: the first up to the
  // last space within the columns (never after a number, nor within
  // quotes), each continuation two spaces further in than its line; a word
  // longer than the row broken at the row's end; any line, not only those
  // a watch is for.
  struct Case {
    std::string text;
    std::size_t columns;
    std::vector<std::string> rows;
  } const cases[] = {
      {"Now: the banner's first sleep, before slice 1 of 18",
       30,
       {"Now: the banner's first sleep,", "  before slice 1 of 18"}},
      {"Now: the banner's first sleep, before slice 1 of 18",
       51,
       {"Now: the banner's first sleep, before slice 1 of 18"}},
      {"Now: " + std::string(40, 'x'),
       20,
       {"Now:", "  " + std::string(18, 'x'), "  " + std::string(18, 'x'),
        "  " + std::string(4, 'x')}},
      // A path in quotes breaks only where it is wider than the row.
      {"  executable  \"/a/very/long/path/to/the/program\"",
       20,
       {"  executable", "    \"/a/very/long/pa", "    th/to/the/progra", "    m\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
    static Frame in;
    static Frame out;
    std::FILE* f = open_frame(in);
    ASSERT_NE(f, nullptr);
    const bool now = c.text.rfind("Now", 0) == 0;
    mark_frame_line(f, in, ReportLine::title);
    std::fprintf(f, "Watching process 42\n");
    mark_frame_line(f, in, now ? ReportLine::now : ReportLine::executable);
    std::fprintf(f, "%s\n", c.text.c_str());
    mark_frame_line(f, in, ReportLine::banner_ends);
    std::fprintf(f, "  the banner ends\n");
    mark_frame_line(f, in, ReportLine::process);
    std::fprintf(f, "Process 42: x\n");
    std::fclose(f);
    wrap_frame(in, c.columns, nullptr, out);
    ASSERT_EQ(out.count, c.rows.size() + 3);
    EXPECT_EQ(text_of(out.lines[0]), "Watching process 42");
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
      EXPECT_EQ(text_of(out.lines[k + 1]), c.rows[k]);
      EXPECT_EQ(out.lines[k + 1].continues, k > 0);
      EXPECT_FALSE(out.lines[k + 1].cut);
    }
    // A continuation keeps its line's rank: with room for rank 0 alone,
    // every row of a Now line is shown, and not the process line (rank 1)
    // or the executable line (rank 3).
    const std::size_t rank0 = 2 + (now ? c.rows.size() : 0);
    FrameFit fit{};
    EXPECT_EQ(fit_frame(out, rank0, fit), rank0);
    for (std::size_t k = 0; k < out.count; ++k) {
      const bool title_or_banner = k == 0 || k == c.rows.size() + 1;
      EXPECT_EQ(fit.shown[k], title_or_banner || (now && k <= c.rows.size())) << k;
      EXPECT_FALSE(fit.cut[k]) << k;
    }
  }
}

TEST(WatchFrame, CutsALineOnlyWhereItsRowsRunOut) {
  static Frame in;
  static Frame out;
  std::FILE* f = open_frame(in);
  ASSERT_NE(f, nullptr);
  // Rank 0: the title and Now (2 rows at 20 columns); rank 1: the process
  // line (a word of 100 bytes: frame_line_rows rows, the last cut).
  mark_frame_line(f, in, ReportLine::title);
  std::fprintf(f, "Watching process 42\n");
  mark_frame_line(f, in, ReportLine::now);
  std::fprintf(f, "Now: aaaa bbbb cccc dddd eeee ffff\n");
  mark_frame_line(f, in, ReportLine::process);
  std::fprintf(f, "Process 42: %s\n", std::string(100, 'x').c_str());
  std::fclose(f);
  wrap_frame(in, 20, nullptr, out);
  ASSERT_EQ(out.count, 1 + 2 + frame_line_rows);
  EXPECT_EQ(text_of(out.lines[1]), "Now: aaaa bbbb cccc");
  EXPECT_EQ(text_of(out.lines[2]), "  dddd eeee ffff");
  EXPECT_EQ(text_of(out.lines[3]), "Process 42:");
  // Rows of 18 x after the margin of 2: the third, its line's fourth and
  // last row, holds 18 of the 100 and says that more was cut.
  EXPECT_EQ(text_of(out.lines[6]), "  " + std::string(18, 'x'));
  EXPECT_TRUE(out.lines[6].cut);
  struct Case {
    std::size_t rows;
    std::vector<std::size_t> shown;
    std::size_t cut_at;  // out.count: none
  } const cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6}, 6},  // the process line was cut
      {3, {0, 1, 2}, out.count},      // rank 0 whole, nothing cut
      {5, {0, 1, 2, 3, 4}, 4},        // the process line takes 2 rows
      {2, {0, 1}, 1},                 // Now itself runs out of rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    FrameFit fit{};
    EXPECT_EQ(fit_frame(out, c.rows, fit), c.shown.size());
    std::vector<std::size_t> got;
    for (std::size_t k = 0; k < out.count; ++k) {
      if (fit.shown[k]) got.push_back(k);
      const bool cut = fit.cut[k] || (fit.shown[k] && out.lines[k].cut);
      EXPECT_EQ(cut, k == c.cut_at) << k;
    }
    EXPECT_EQ(got, c.shown);
  }
}

TEST(WatchFrame, KeepsTheRowsALineHasHad) {
  // The same lines through one layout: a Now line of 2 rows, then of 1, and
  // a bar that goes away, keep the rows of those below. Rows counted by
  // hand at 30 columns.
  static Frame in;
  static Frame out;
  FrameLayout layout{};
  // Each line with its kind: Now, the step's bar, the Rate.
  const auto draw = [&](const char* report) {
    std::FILE* f = open_frame(in);
    EXPECT_NE(f, nullptr);
    for (const char* at = report; *at != '\0';) {
      const char* end = std::strchr(at, '\n');
      const std::string line(at, end);
      mark_frame_line(f, in,
                      line.rfind("Now", 0) == 0    ? ReportLine::now
                      : line.rfind("Rate", 0) == 0 ? ReportLine::rate
                                                   : ReportLine::this_step);
      std::fprintf(f, "%s\n", line.c_str());
      at = end + 1;
    }
    std::fclose(f);
    wrap_frame(in, 30, &layout, out);
    std::vector<std::string> rows;
    for (std::size_t k = 0; k < out.count; ++k) rows.push_back(text_of(out.lines[k]));
    return rows;
  };
  const std::vector<std::string> banner =
      draw("Now: banner slice 4 of 18, a wait\n  this step  [..]\nRate: 3\n");
  EXPECT_EQ(banner, (std::vector<std::string>{"Now: banner slice 4 of 18, a", "  wait",
                                              "  this step  [..]", "Rate: 3"}));
  const std::vector<std::string> asleep = draw("Now: the long sleep\nRate: 3\n");
  EXPECT_EQ(asleep, (std::vector<std::string>{"Now: the long sleep", "", "", "Rate: 3"}));
  // The held rows go with the line before them.
  EXPECT_TRUE(out.lines[1].continues);
  EXPECT_TRUE(out.lines[2].continues);
  // Without a layout, or at another width, the rows are counted afresh.
  wrap_frame(in, 30, nullptr, out);
  EXPECT_EQ(out.count, 2u);
  EXPECT_EQ(draw("Now: the long sleep\nRate: 3\n").size(), 4u);
  wrap_frame(in, 40, &layout, out);
  EXPECT_EQ(out.count, 2u);
}

TEST(WatchFrame, ShortensALineWithAVisibleEllipsis) {
  // Expected texts written by hand: the first columns - 3 bytes and "...".
  struct Case {
    const char* text;
    bool cut;
    bool more;
    std::size_t columns;
    const char* shown;
  } const cases[] = {
      {"abcdef", false, false, 10, "abcdef"}, {"abcdef", false, false, 6, "abcdef"},
      {"abcdefg", false, false, 6, "abc..."}, {"ab", true, false, 10, "ab..."},
      {"ab", false, true, 10, "ab..."},       {"abcdef", false, true, 6, "abc..."},
      {"abcdef", false, false, 2, ".."},      {"abcdef", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    FrameLine line{};
    line.length = std::strlen(c.text);
    std::memcpy(line.text, c.text, line.length);
    line.cut = c.cut;
    char out[64];
    shorten_line(line, c.more, c.columns, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.text << " in " << c.columns;
  }
  // Never more than the output holds.
  FrameLine line{};
  line.length = 40;
  std::memset(line.text, 'y', line.length);
  char small[8];
  shorten_line(line, false, 80, small, sizeof small);
  EXPECT_STREQ(small, "yyyy...");
}

// Decimal digits of n, by long division: not the report's own formatter.
std::string decimal(WideCount n) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

// The report of an exact sample at a counter, a state and a time off the
// CPU, at 3 x 10^9 iterations a CPU second on a whole CPU, taken at
// `real_now` (dates in UTC).
WatchView view_at(const Road& road, WideCount counter, char state, double off_cpu_s,
                  std::int64_t writes, double real_now) {
  WatchView v{};
  v.pid = 42;
  v.program = "quillobrantix";
  v.exe_path = "/usr/bin/quillobrantix";
  v.build_id = "";
  v.run = RunMatch::same;
  v.run_id = "0123456789abcdef";
  v.own_run_id = "0123456789abcdef";
  v.state = state;
  v.cpu_s = static_cast<double>(counter) / 3e9;
  v.elapsed_s = v.cpu_s + (std::isfinite(off_cpu_s) ? off_cpu_s : 0);
  v.real_now = real_now;
  v.io_ok = true;
  v.write_calls = static_cast<std::uint64_t>(writes);
  v.bytes_written = 4 * v.write_calls;
  v.exact = true;
  v.unread_why = "";
  v.counter = counter;
  v.position = locate(road, {counter, writes, state, off_cpu_s});
  v.rate = 3e9;
  v.rate_source = RateSource::given;
  v.interval_rate = NAN;
  v.off_cpu_s = std::isfinite(off_cpu_s) ? off_cpu_s : 0;
  v.cpu_share = 1;
  v.share_source = ShareSource::start;
  return v;
}

// What print(out, road, view) writes.
template <typename Print>
std::string printed(Print print) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return "";
  print(out);
  std::fclose(out);
  std::string written(text, size);
  std::free(text);
  return written;
}

std::string report_at(const Road& road, WideCount counter, char state, double off_cpu_s,
                      std::int64_t writes, double real_now, std::string* line = nullptr) {
  const WatchView v = view_at(road, counter, state, off_cpu_s, writes, real_now);
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return "";
  print_watch_report(out, road, v);
  std::fclose(out);
  std::string report(text, size);
  std::free(text);
  if (line != nullptr) {
    out = open_memstream(&text, &size);
    if (out == nullptr) return "";
    print_watch_line(out, road, v);
    std::fclose(out);
    *line = std::string(text, size);
    std::free(text);
  }
  return report;
}

TEST_F(Watch, ForecastsTheMilestonesFromTheSchedule) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 30 s into the long sleep of 90010000 us: the reduction's first pass
  // begins with its sleep 60.01 s later. Taken 5 ms before a whole second,
  // the date tells 60.01 s from 60.00.
  const double now = 1799999999.995;
  const double banner_sleeps_s = sleep_before_slice_s(19);
  std::string stamped;
  const std::string asleep =
      report_at(road(), banner_total, 'S', banner_sleeps_s + 30, 18, now, &stamped);
  // 1800000000 s is 2027-01-15 08:00:00 UTC; the --watch line's stamp is
  // the JSON's, to the nearest millisecond (the double nearest .995 lies
  // just below it).
  EXPECT_EQ(stamped.rfind("2027-01-15T07:59:59.995Z ", 0), 0u) << stamped;
  EXPECT_NE(asleep.find("\n  the banner ends        done\n"), std::string::npos) << asleep;
  EXPECT_NE(asleep.find("\n  the reduction begins   in 1.0 min          2027-01-15 08:01:00 UTC\n"),
            std::string::npos)
      << asleep;
  const Position in_sleep = locate(road(), {banner_total, 18, 'S', banner_sleeps_s + 30});
  EXPECT_NEAR(seconds_until(reached(road(), in_sleep, banner_total),
                            step_start(road(), road().reduction_first), 3e9),
              60.01, 1e-5);

  // 10^15 iterations into the first pass's first wait: the banner and the
  // long sleep are behind it.
  const std::string reducing =
      report_at(road(), WideCount{banner_total} + 1000000000000000u, 'R',
                banner_sleeps_s + static_cast<double>(long_sleep_us + 1000) / 1e6, 18, now);
  EXPECT_NE(reducing.find("\n  the banner ends        done\n"), std::string::npos) << reducing;
  EXPECT_NE(reducing.find("\n  the reduction begins   done\n"), std::string::npos) << reducing;
  EXPECT_EQ(reducing.find("  the banner ends        in"), std::string::npos) << reducing;

  // The copy loop's first cycle, character 0 ('A'), its second wait: cycle
  // 1 as people count, and the line already printed.
  const WideCount copying = WideCount{banner_total} + reduction_total + 100000 + 5;
  std::string line;
  const std::string copy = report_at(road(), copying, 'R', NAN, 18, now, &line);
  EXPECT_NE(copy.find("\nNow: copy loop, cycle 1, character 0 of 32 (code 65, "), std::string::npos)
      << copy;
  EXPECT_NE(copy.find("\nIterations: " + decimal(copying) + " done, 0 still to go until the line"),
            std::string::npos)
      << copy;
  EXPECT_NE(line.find(" copy-loop cycle=1,char=0/32,wait=2/2,done=5/"), std::string::npos) << line;
}

TEST_F(Watch, NamesOneOfAThingInTheSingular) {
  // Expected: English, "1 write call" and "2 write calls"; the process line's
  // bytes are 4 a slice (report_at).
  const struct {
    WideCount counter;
    char state;
    double off_cpu_s;
    std::int64_t writes;
    const char* output;
    const char* counter_line;
  } cases[] = {
      {1, 'R', NAN, 0, "\n  output      0 bytes in 0 write calls\n",
       "\n  counter     1 busy-wait iteration, read from its memory\n"},
      {before_slice(2), 'S', sleep_before_slice_s(2) + 0.3, 1,
       "\n  output      4 bytes in 1 write call\n", nullptr},
      {before_slice(3), 'S', sleep_before_slice_s(3) + 0.3, 2,
       "\n  output      8 bytes in 2 write calls\n", nullptr},
  };
  for (const auto& c : cases) {
    const std::string report = report_at(road(), c.counter, c.state, c.off_cpu_s, c.writes, 1.8e9);
    EXPECT_NE(report.find(c.output), std::string::npos) << report;
    if (c.counter_line != nullptr) {
      EXPECT_NE(report.find(c.counter_line), std::string::npos) << report;
    }
  }
}

// The first step of the road from `from` on of the given kind and part.
std::size_t step_of(const Road& road, std::size_t from, Stage stage, StepKind kind,
                    std::uint32_t part) {
  std::size_t k = from;
  while (k < road.count && !(road.steps[k].stage == stage && road.steps[k].kind == kind &&
                             road.steps[k].part == part)) {
    ++k;
  }
  return k;
}

TEST_F(Watch, OffersNoPlaceTheTimeSinceTheStartRulesOut) {
  // When each place can begin at the earliest, from the run's sleeps alone:
  // the first pass's wait after 900100 + 18 x 555555 + 90010000 us and its
  // own 1000 us sleep; the copy loop after the passes' sleeps of 1000 us
  // each, and in it, the sleeps of the text "A quiet afternoon, copied
  // slowly", (c - 64) x 100000 + 100 us for each code c above 64.
  const double pass_1_s =
      static_cast<double>(opening_us + 18 * slice_pause_us + long_sleep_us + 1000) / 1e6;
  const std::string text = "A quiet afternoon, copied slowly";
  std::uint64_t cycle_us = 0;
  for (const char c : text) {
    if (c > 64) cycle_us += static_cast<std::uint64_t>(c - 64) * 100000 + 100;
  }
  // Cycle 6 (5 before it), character 2 ('q'), after character 0's sleep.
  const double copy_q_s = static_cast<double>(opening_us + 18 * slice_pause_us + long_sleep_us +
                                              static_cast<std::uint64_t>(expected_passes) * 1000 +
                                              5 * cycle_us + (65 - 64) * 100000 + 100) /
                          1e6;

  const Road& r = road();
  const std::size_t long_sleep = r.banner_end;
  const std::size_t pass_1_wait = step_of(r, 0, Stage::reduction, StepKind::spin, 1);
  const std::size_t a_sleep = step_of(r, r.copy_first, Stage::copy_loop, StepKind::sleep, 0);
  const std::size_t q_wait = step_of(r, r.copy_first, Stage::copy_loop, StepKind::spin, 2);
  ASSERT_EQ(static_cast<int>(r.steps[long_sleep].stage), static_cast<int>(Stage::long_sleep));
  ASSERT_LT(q_wait, r.copy_first + r.cycle_steps);
  ASSERT_EQ(r.steps[q_wait].code, 'q');
  const auto span = [](std::size_t step, std::size_t last, WideCount cycle) {
    return Position{step, last, cycle, 0, false, false, step};
  };
  struct Case {
    const char* what;
    Position at;
    double elapsed_s;
    std::size_t last;
  } const cases[] = {
      {"in the long sleep 28.85 s after the start", span(long_sleep, pass_1_wait, 0), 28.85,
       long_sleep},
      {"0.06 s before the first pass's wait can begin: beyond the 0.05 s allowed",
       span(long_sleep, pass_1_wait, 0), pass_1_s - 0.06, long_sleep},
      {"0.04 s before it: within them", span(long_sleep, pass_1_wait, 0), pass_1_s - 0.04,
       pass_1_wait},
      {"after it", span(long_sleep, pass_1_wait, 0), pass_1_s + 1, pass_1_wait},
      {"the time since the start not known", span(long_sleep, pass_1_wait, 0), NAN, pass_1_wait},
      {"the opening sleep 0.5 s after the start: not yet the banner's first sleep", span(0, 1, 0),
       0.5, 0},
      {"the counter's own place stays, whatever the time says", span(pass_1_wait, pass_1_wait, 0),
       28.85, pass_1_wait},
      {"cycle 6, 'A's sleep or 'q''s wait, 0.06 s too soon for 'q'", span(a_sleep, q_wait, 5),
       copy_q_s - 0.06, a_sleep},
      {"cycle 6, in time for 'q'", span(a_sleep, q_wait, 5), copy_q_s + 0.01, q_wait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Position p = without_late_places(r, c.at, c.elapsed_s);
    EXPECT_EQ(p.last_step, c.last);
    EXPECT_EQ(p.step, c.at.step);
    EXPECT_EQ(p.first_step, c.at.first_step);
  }

  // An estimate at the banner's last count, 18 writes made, asleep, its time
  // off the CPU not known: the long sleep or the first pass's sleep, which
  // 28.85 s since the start rule out.
  const double cpu_s = static_cast<double>(banner_total) / 3e9;
  const Observation asleep{0, 18, 'S', NAN};
  const Estimate open = estimate_position(r, cpu_s, 3e9, asleep);
  ASSERT_EQ(static_cast<int>(r.steps[open.position.last_step].stage),
            static_cast<int>(Stage::reduction));
  const Estimate early = estimate_position(r, cpu_s, 3e9, asleep, 28.85);
  EXPECT_EQ(early.position.step, long_sleep);
  EXPECT_EQ(early.position.last_step, long_sleep);
}

// The seconds of the line "  WHAT<N> s after it is continued" of a report,
// or NaN.
double continued_after(const std::string& report, const std::string& what) {
  std::string head = "\n  ";
  head += what;
  const std::size_t at = report.find(head);
  if (at == std::string::npos) return NAN;
  const std::size_t from = at + head.size();
  const std::string line = report.substr(from, report.find('\n', from) - from);
  const std::string tail = " s after it is continued";
  if (line.size() <= tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return NAN;
  }
  return std::strtod(line.c_str(), nullptr);
}

TEST_F(Watch, ForecastsAStoppedRunByItsSleepAndItsContinue) {
  setenv("TZ", "UTC", 1);
  tzset();
  const double now = 1799999999.995;
  const double banner_sleeps_s = sleep_before_slice_s(19);
  // Stopped 30 s into the long sleep of 90010000 us: its time runs on, and
  // the reduction begins 60.01 s later unless it is continued later still.
  const std::string in_sleep = report_at(road(), banner_total, 'T', banner_sleeps_s + 30, 18, now);
  EXPECT_NE(in_sleep.find("\nNow: the long sleep after the banner: about "), std::string::npos)
      << in_sleep;
  EXPECT_EQ(in_sleep.find("; or"), std::string::npos) << in_sleep;
  EXPECT_NE(in_sleep.find("\nForecast at that rate and share, its sleep running on while it is "
                          "stopped:\n  the banner ends        done\n  the reduction begins   by "
                          "2027-01-15 08:01:00 UTC (in 1.0 min), or as soon as it is continued if "
                          "that is later\n  the line appears       by "),
            std::string::npos)
      << in_sleep;
  EXPECT_NE(in_sleep.find(" after it is continued if that is later\n  the copy loop begins   by "),
            std::string::npos)
      << in_sleep;

  // Stopped there 95 s after the sleep began: its time is up, and it goes
  // on, in the first pass, once it is continued; it may stand at that
  // pass's first wait already.
  const std::string up = report_at(road(), banner_total, 'T', banner_sleeps_s + 95, 18, now);
  EXPECT_NE(up.find("\nForecast at that rate and share, counted from when it is continued:\n"
                    "  the banner ends        done\n"
                    "  the reduction begins   as soon as it is continued\n"),
            std::string::npos)
      << up;
  std::string other = "; or reduction pass 1 of ";
  other += std::to_string(expected_passes);
  other += " (its figures cannot tell which)\n";
  EXPECT_NE(up.find(other), std::string::npos) << up;
  EXPECT_EQ(up.find(" by "), std::string::npos) << up;

  // Stopped in slice 4's second wait, 10^9 iterations in: a busy wait waits
  // for the continue. The banner ends after the rest of the banner's waits
  // at 3 x 10^9 a second and the 14 sleeps before slices 5 to 18.
  const WideCount counter = WideCount{before_slice(4)} + slice_wait(4, 1) + 1000000000;
  const std::string spinning =
      report_at(road(), counter, 'T', sleep_before_slice_s(5) + 20, 3, now);
  const double rest = static_cast<double>(banner_total - counter) / 3e9 +
                      static_cast<double>(14 * slice_pause_us) / 1e6;
  EXPECT_NEAR(continued_after(spinning, "the banner ends        "), rest, 0.006) << spinning;
  EXPECT_NE(
      spinning.find("\nForecast at that rate and share, counted from when it is continued:\n"),
      std::string::npos)
      << spinning;
  EXPECT_EQ(spinning.find(" by "), std::string::npos) << spinning;
}

TEST_F(Watch, GivesThePlaceAndTheOtherPlacesItsFiguresAllowApart) {
  // The picture draws the other places on a line of their own, from the
  // model rather than by cutting the Now line. Stopped 95 s into the long
  // sleep of 90010000 us, it may be past it, at the first pass: the place
  // and that pass are two parts, which describe_position joins with "; ".
  const double banner_sleeps_s = sleep_before_slice_s(19);
  struct Case {
    const char* note;
    double off_cpu_s;
    std::string place_begins;
    std::string others;  // the report's "; or ..." without its "; "
  };
  const Case cases[] = {
      {"its time up: the pass is allowed too", banner_sleeps_s + 95,
       "the long sleep after the banner",
       "or reduction pass 1 of " + std::to_string(expected_passes) +
           " (its figures cannot tell which)"},
      {"30 s in: one place", banner_sleeps_s + 30, "the long sleep after the banner", ""},
  };
  for (const Case& c : cases) {
    const WatchView v = view_at(road(), banner_total, 'T', c.off_cpu_s, 18, 1799999999.995);
    char place[512];
    char others[place_others_capacity];
    describe_place(road(), v.position, place, sizeof place, others, sizeof others);
    EXPECT_EQ(std::string(place).rfind(c.place_begins, 0), 0u) << c.note << ": " << place;
    EXPECT_EQ(std::string(others), c.others) << c.note;
    char joined[1024];
    describe_position(road(), v.position, joined, sizeof joined);
    EXPECT_EQ(std::string(joined), std::string(place) + (c.others.empty() ? "" : "; " + c.others))
        << c.note;
  }
}

TEST(WatchDates, AreShownToTheUnitTheirUncertaintyLeaves) {
  // The finest unit at least as long as the uncertainty: a minute is 60 s,
  // an hour 3600 s, a day 86400 s, a month taken as 31 days (2678400 s).
  struct Case {
    double uncertainty_s;
    DateUnit unit;
  } const cases[] = {
      {0, DateUnit::seconds},      {0.99, DateUnit::seconds}, {1, DateUnit::seconds},
      {-0.5, DateUnit::seconds},   {1.01, DateUnit::minutes}, {60, DateUnit::minutes},
      {61, DateUnit::hours},       {3600, DateUnit::hours},   {3601, DateUnit::days},
      {86400, DateUnit::days},     {86401, DateUnit::months}, {2678400, DateUnit::months},
      {2678401, DateUnit::years},  {1e12, DateUnit::years},   {NAN, DateUnit::years},
      {INFINITY, DateUnit::years},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(date_unit(c.uncertainty_s)), static_cast<int>(c.unit))
        << c.uncertainty_s;
  }
  // 1800003723 s is 2027-01-15 09:02:03 UTC (Python's datetime); each unit
  // leaves out what is finer than itself.
  setenv("TZ", "UTC", 1);
  tzset();
  struct Shown {
    DateUnit unit;
    const char* text;
  } const shown[] = {
      {DateUnit::seconds, "2027-01-15 09:02:03 UTC"},
      {DateUnit::minutes, "2027-01-15 09:02 UTC"},
      {DateUnit::hours, "2027-01-15 09 h UTC"},
      {DateUnit::days, "2027-01-15 UTC"},
      {DateUnit::months, "2027-01"},
      {DateUnit::years, "2027"},
  };
  for (const Shown& c : shown) {
    EXPECT_STREQ(date(1800003723.4, c.unit).s, c.text);
  }
  EXPECT_STREQ(date(1800003723.4).s, "2027-01-15 09:02:03 UTC");
  EXPECT_STREQ(date(1e12, DateUnit::years).s, "(beyond the calendar)");
}

TEST_F(Watch, KnowsAForecastAsWellAsItsBusyWaitsRate) {
  // The rate may be off by the busy waits' spread (10 %), or by how far the
  // last interval's rate is from it if that is more.
  struct Spread {
    double interval_rate;
    double spread;
  } const spreads[] = {
      {NAN, 0.10}, {3.15e9, 0.10}, {3.6e9, 0.20}, {2.4e9, 0.20}, {1.5e9, 0.50},
  };
  for (const Spread& c : spreads) {
    WatchView v{};
    v.rate = 3e9;
    v.interval_rate = c.interval_rate;
    EXPECT_NEAR(forecast_spread(v), c.spread, 1e-12) << c.interval_rate;
  }
  // The moment a step begins is off by its busy waits' time times the
  // spread; sleeps are timed exactly. From the start: the banner's waits
  // (its table) before the long sleep; from the long sleep none before the
  // reduction; the reduction's (make_message.py's model) before the line.
  const RoadPoint start = reached(road(), locate(road(), {0, 0, 'S', 0.1}), 0);
  const Position in_sleep = locate(road(), {banner_total, 18, 'S', sleep_before_slice_s(19) + 30});
  const RoadPoint asleep = reached(road(), in_sleep, banner_total);
  struct Case {
    RoadPoint now;
    std::size_t step;
    double uncertainty_s;
    DateUnit unit;
  } const cases[] = {
      {start, road().banner_end, static_cast<double>(banner_total) / 3e9 * 0.1, DateUnit::seconds},
      {asleep, road().banner_end, 0, DateUnit::seconds},
      {asleep, road().reduction_first, 0, DateUnit::seconds},
      {asleep, road().line_step, static_cast<double>(reduction_total) / 3e9 * 0.1, DateUnit::years},
  };
  for (const Case& c : cases) {
    const double off = forecast_uncertainty(road(), c.now, 3e9, 0.1, c.step);
    EXPECT_NEAR(off, c.uncertainty_s, 1e-9 * c.uncertainty_s + 1e-9) << c.step;
    EXPECT_EQ(static_cast<int>(date_unit(off)), static_cast<int>(c.unit)) << c.step;
  }
  EXPECT_TRUE(std::isnan(forecast_uncertainty(road(), start, 3e9, 0.1, road().count)));

  // In the report: the banner's end to the second, the line to the year.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string report =
      report_at(road(), before_slice(4), 'R', sleep_before_slice_s(4), 3, 1800000000);
  // Each line as printed, without its newline.
  const auto line_of = [&](const std::string& start) {
    const std::size_t at = report.find("\n" + start);
    if (at == std::string::npos) return std::string();
    return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
  };
  const std::string banner = line_of("  the banner ends        in ");
  ASSERT_GT(banner.size(), 23u) << report;
  EXPECT_EQ(banner.substr(banner.size() - 23, 17), "2027-01-15 08:00:") << banner;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(banner[banner.size() - 6])) &&
              std::isdigit(static_cast<unsigned char>(banner[banner.size() - 5])))
      << banner;
  EXPECT_EQ(banner.substr(banner.size() - 4), " UTC") << banner;
  const std::string line = line_of("  the line appears       in ");
  ASSERT_GT(line.size(), 5u) << report;
  const std::string year = line.substr(line.size() - 5);
  EXPECT_EQ(year[0], ' ') << line;
  for (std::size_t k = 1; k < 5; ++k) {
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(year[k]))) << line;
  }
}

// The rows a watch draws at columns x rows (the last column and row left
// free, as the watch leaves them) of the screen form of view, through
// layout; each row as shown, with "..." where it is cut.
std::vector<std::string> screen_rows(const Road& road, const WatchView& view, std::size_t columns,
                                     std::size_t rows, FrameLayout& layout) {
  static Frame frame;
  static Frame wrapped;
  std::FILE* f = open_frame(frame);
  if (f == nullptr) return {};
  mark_frame_line(f, frame, ReportLine::title);
  std::fprintf(f, "Watching process 42 every 1 s; Ctrl-C ends the watch, not the process.\n");
  mark_frame_line(f, frame, ReportLine::blank);
  std::fprintf(f, "\n");
  print_watch_screen(f, frame, road, view);
  std::fclose(f);
  wrap_frame(frame, columns - 1, &layout, wrapped);
  FrameFit fit{};
  fit_frame(wrapped, rows - 1, fit);
  std::vector<std::string> shown;
  for (std::size_t k = 0; k < wrapped.count; ++k) {
    if (fit.shown[k]) {
      char row[frame_line_capacity];
      shorten_line(wrapped.lines[k], fit.cut[k], columns - 1, row, sizeof row);
      shown.push_back(row);
    }
  }
  return shown;
}

// A line's rank by its beginning, as a watch's screen ranks the lines of its
// report: 0 for what a watch is for (the title with the process ID, Now
// with its bar, the forecast, or why there is none), 1 for the process, its
// state, the whole run's bar and the iterations, 2 for the rate, the
// counter, the start and the input, 3 for the rest, 4 for blank lines.
int rank_by_beginning(const std::string& line) {
  static const std::pair<const char*, int> ranks[] = {
      {"Watching process", 0},
      {"Now", 0},
      {"  this step", 0},
      {"Forecast", 0},
      {"  the banner ends", 0},
      {"  the reduction begins", 0},
      {"  the line appears", 0},
      {"  the copy loop begins", 0},
      {"The line never comes", 0},
      {"Where it stands is not shown", 0},
      {"Process ", 1},
      {"  state ", 1},
      {"  the run ", 1},
      {"Iterations", 1},
      {"Rate:", 2},
      {"  counter ", 2},
      {"  started ", 2},
      {"  input file ", 2},
      {"  Its counter cannot be read", 2},
  };
  if (line.find_first_not_of(' ') == std::string::npos) return 4;
  for (const auto& [beginning, rank] : ranks) {
    if (line.rfind(beginning, 0) == 0) return rank;
  }
  return 3;
}

TEST_F(Watch, ShowsTheMostUsefulLinesFirstInTheirOrder) {
  setenv("TZ", "UTC", 1);
  tzset();
  // The real report, both forms, of an exact sample in the banner, an
  // estimated one, one of another run and one of a build whose reduction
  // never ends, each written into a frame after the watch's title.
  WatchView exact = view_at(road(), before_slice(4) + 5, 'R', sleep_before_slice_s(4), 3, 1.8e9);
  WatchView estimated = exact;
  estimated.exact = false;
  estimated.unread_why = "its memory cannot be read";
  WatchView other = exact;
  other.run = RunMatch::other;
  // The same road as a build's whose reduction never ends would say it.
  static Road never;
  never = road();
  never.reduction_ends = false;
  const WatchView stuck =
      view_at(never, before_slice(4) + 5, 'R', sleep_before_slice_s(4), 3, 1.8e9);
  struct Sample {
    const char* what;
    const Road& road;
    const WatchView& view;
  } const samples[] = {{"exact", road(), exact},
                       {"estimated", road(), estimated},
                       {"another run", road(), other},
                       {"never ending", never, stuck}};
  for (const Sample& sample : samples) {
    for (const bool screen : {false, true}) {
      SCOPED_TRACE(std::string(sample.what) + (screen ? ", screen" : ", report"));
      static Frame frame;
      std::FILE* f = open_frame(frame);
      ASSERT_NE(f, nullptr);
      mark_frame_line(f, frame, ReportLine::title);
      std::fprintf(f, "Watching process 42 every 1 s; Ctrl-C ends the watch, not the process.\n");
      mark_frame_line(f, frame, ReportLine::blank);
      std::fprintf(f, "\n");
      if (screen) {
        print_watch_screen(f, frame, sample.road, sample.view);
      } else {
        print_watch_report(f, sample.road, sample.view, &frame);
      }
      std::fclose(f);
      ASSERT_LT(frame.count, frame_max_lines);
      // Each line is of the rank its beginning says, by the kind it was
      // written as.
      std::string all;
      for (std::size_t k = 0; k < frame.count; ++k) {
        const std::string text = text_of(frame.lines[k]);
        all += text + "\n";
        EXPECT_EQ(frame_line_rank(frame.lines[k].line), rank_by_beginning(text)) << text;
      }
      // The rows shown, one a line: the lines taken by rank, and in their
      // order within a rank, the first `rows` of them, shown in their order.
      std::vector<std::size_t> by_rank(frame.count);
      for (std::size_t k = 0; k < frame.count; ++k) by_rank[k] = k;
      std::stable_sort(by_rank.begin(), by_rank.end(), [&](std::size_t a, std::size_t b) {
        return rank_by_beginning(text_of(frame.lines[a])) <
               rank_by_beginning(text_of(frame.lines[b]));
      });
      for (const std::size_t rows : {std::size_t{1}, std::size_t{5}, std::size_t{8},
                                     std::size_t{11}, frame.count - 1, frame.count}) {
        SCOPED_TRACE(rows);
        std::vector<std::size_t> expected(by_rank.begin(), by_rank.begin() + rows);
        std::sort(expected.begin(), expected.end());
        FrameFit fit{};
        EXPECT_EQ(fit_frame(frame, rows, fit), rows);
        std::vector<std::size_t> got;
        for (std::size_t k = 0; k < frame_max_lines; ++k) {
          if (fit.shown[k]) got.push_back(k);
          EXPECT_FALSE(fit.cut[k]) << k;  // one row each: none is cut
        }
        EXPECT_EQ(got, expected) << all;
      }
    }
  }
}

// The figures and quoted texts of a report: each word with a digit or a
// quote in it.
std::vector<std::string> figures_of(const std::string& text) {
  std::vector<std::string> figures;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of(" \n", at);
    const std::string word = text.substr(at, end == std::string::npos ? end : end - at);
    if (word.find_first_of("0123456789\"") != std::string::npos) figures.push_back(word);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return figures;
}

TEST_F(Watch, ShowsEveryFactOfTheReportOnAnEightyByTwentyFourScreen) {
  setenv("TZ", "UTC", 1);
  tzset();
  // Samples of one run through one layout, in the order a watch takes them,
  // of the command line and paths of README's example (a command line wider
  // than a row takes a row more, and the lowest ranked line then goes) and
  // the measured rates, as a watch shows them after its first interval: in the banner's busy waits
  // and sleeps (slice 4, wait 2, as docs/watching.md shows it), into the
  // long sleep, and in the reduction's first pass.
  struct Sample {
    const char* what;
    WideCount counter;
    char state;
    double off_cpu_s;
    std::int64_t writes;
  } const samples[] = {
      {"slice 4, wait 2", before_slice(4) + slice_wait(4, 1) + 566383217, 'R',
       sleep_before_slice_s(5) - slice_pause_us / 1e6, 3},
      {"the sleep after slice 4", before_slice(5), 'S', sleep_before_slice_s(5) + 0.2, 4},
      {"the long sleep", banner_total, 'S', sleep_before_slice_s(19) + 30, 18},
      {"the reduction", WideCount{banner_total} + 1000000000000000u, 'R',
       sleep_before_slice_s(19) + static_cast<double>(long_sleep_us + 1000) / 1e6, 18},
  };
  FrameLayout layout{};
  std::vector<std::string> before;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.what);
    WatchView v = view_at(road(), s.counter, s.state, s.off_cpu_s, s.writes, 1800000000);
    v.program = "build/release/quillobrantix";
    v.exe_path = "/home/someone/quillobrantix/build/release/quillobrantix";
    v.input = "examples/sample.txt";
    v.input_path = "/home/someone/quillobrantix/examples/sample.txt";
    v.build_id = "4676e1475917710f5010b880d11af2c83200f3a3";
    v.rate_source = RateSource::process;
    v.interval_rate = 3.05e9;
    v.share_source = ShareSource::interval;
    const std::vector<std::string> rows = screen_rows(road(), v, 80, 24, layout);
    std::string shown;
    std::string flat;  // the rows as one text, a row's indent a space
    for (const std::string& row : rows) {
      EXPECT_LE(row.size(), 79u) << row;
      EXPECT_NE(row.substr(row.size() < 3 ? 0 : row.size() - 3), "...") << row;
      shown += row + "\n";
      const std::size_t text = row.find_first_not_of(' ');
      flat.append(" ").append(row, text == std::string::npos ? row.size() : text);
    }
    EXPECT_LE(rows.size(), 23u) << shown;
    // Every figure and name of the single report, and the sources of its
    // rate and share, are on the screen.
    const std::string report = printed([&](std::FILE* out) { print_watch_report(out, road(), v); });
    for (const std::string& figure : figures_of(report)) {
      EXPECT_NE(shown.find(figure), std::string::npos) << figure << " of\n" << report << shown;
    }
    for (const char* fact : {"the one this tool plays", "measured on the process since its start",
                             "over the last interval", "read from its memory", "the banner ends",
                             "the reduction begins", "the line appears", "the copy loop begins"}) {
      EXPECT_NE(flat.find(fact), std::string::npos) << fact << "\n" << shown;
    }
    // Each line keeps its row from one sample to the next, the banner's end
    // included: every line but Now, whose rows it keeps.
    if (!before.empty()) {
      for (const char* line : {"Process ", "  state", "  CPU time", "  this step", "  the run",
                               "Iterations", "Rate:", "CPU share:", "Forecast", "  the line"}) {
        const auto row_of = [&](const std::vector<std::string>& r) {
          for (std::size_t k = 0; k < r.size(); ++k) {
            if (r[k].rfind(line, 0) == 0) return k;
          }
          return r.size();
        };
        EXPECT_EQ(row_of(rows), row_of(before)) << line << "\n" << shown;
        EXPECT_LT(row_of(rows), rows.size()) << line;
      }
    }
    before = rows;
  }
}

TEST_F(Watch, SaysAStopAlikeInTheTextAndTheJson) {
  // In the sleep before slice 5, stopped by a signal (T), stopped by a
  // tracer (t), and asleep (S): the text's state line and the JSON's
  // "stopped" say the same, as the kernel's letters mean (proc(5)).
  const struct {
    char state;
    const char* words;
    bool stopped;
  } cases[] = {
      {'T', "STOPPED (T)", true},
      {'t', "STOPPED by a tracer (t)", true},
      {'S', "sleeping (S)", false},
  };
  for (const auto& c : cases) {
    const WatchView v =
        view_at(road(), before_slice(5), c.state, sleep_before_slice_s(5) + 0.2, 4, 1.8e9);
    const std::string text = printed([&](std::FILE* out) { print_watch_report(out, road(), v); });
    const std::string json =
        printed([&](std::FILE* out) { print_process_json(out, road(), v, "process", 0); });
    EXPECT_NE(text.find(std::string("\n  state       ") + c.words), std::string::npos) << text;
    EXPECT_NE(json.find(c.stopped ? "\"stopped\":true" : "\"stopped\":false"), std::string::npos)
        << json;
  }
}

}  // namespace
