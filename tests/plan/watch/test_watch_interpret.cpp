// What a sample of a process says when its counter cannot be read, and how a
// sample is read as a whole. The observations are made here from the
// schedule of a run, walked in real time from the banner table (the waits
// before each slice, tests/run/expected_run.h), its pauses and the run's
// sleeps: a run that is stopped for a while, or gets half a CPU, is played
// through that schedule, and the place it is really in is the expected value.
// The code under test plays no part in making them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "example_road.h"
#include "expected_run.h"
#include "plan/run_road.h"
#include "proc/proc_reader.h"
#include "watch/watch_interpret.h"
#include "watch/watch_position.h"
#include "watch/watch_report.h"

namespace {

constexpr double opening_s = 0.900100;
constexpr double pause_s = static_cast<double>(slice_pause_us) / 1e6;
constexpr double long_sleep_s = 90.010000;

// Iterations before slice k (1-based) begins its waits, from the banner table.
std::uint64_t iterations_before_slice(std::uint32_t k) {
  std::uint64_t total = 0;
  for (std::uint32_t j = 1; j < k; ++j) {
    for (const std::uint64_t w : expected_slices[j - 1].waits) total += w;
  }
  return total;
}

// Where a run really is: a stage, the slice (or 0), and whether it sleeps.
struct Place {
  Stage stage;
  std::uint32_t part;  // banner: the slice whose waits or write, or the sleep before it
  bool sleep;
};

// One moment of a run, as /proc would show it, and where it really is.
struct Moment {
  Place place;
  WideCount counter;
  std::int64_t writes;
  char state;
  double elapsed_s, cpu_s, wait_s;
  double place_at;  // seconds after the start when its sleep or wait began
};

// A stop: from `at` seconds after the start, for `length` seconds (0: none).
struct Stop {
  double at, length;
};

// Plays the opening sleep, the banner and the long sleep at `rate`
// iterations per CPU second with `share` of a CPU, stopped once as `stop`
// says, up to `t` seconds after the start. A stop holds a busy wait where it
// is; a sleep ends at its own time or when the stop ends, whichever is
// later (nanosleep keeps its end across a stop).
Moment run_at(double t, double rate, double share, Stop stop) {
  const double stop_end = stop.at + stop.length;
  const auto in_stop = [&](double x) { return stop.length > 0 && x >= stop.at && x < stop_end; };
  Moment m{{Stage::opening_sleep, 0, true}, 0, 0, 'S', t, 0, 0, 0};
  double now = 0;
  const auto sleep = [&](double length, Place place) {
    double end = now + length;
    if (stop.length > 0 && stop.at >= now && stop.at < end) {
      end = std::max(end, stop_end);
    }
    if (t < end) {
      m.place = place;
      m.state = in_stop(t) ? 'T' : 'S';
      m.place_at = now;
      return true;
    }
    now = end;
    return false;
  };
  const auto spin = [&](std::uint64_t n, Place place) {
    const double wall = static_cast<double>(n) / (rate * share);
    const bool stopped_in = stop.length > 0 && stop.at >= now && stop.at < now + wall;
    const double end = now + wall + (stopped_in ? stop.length : 0);
    if (t < end) {
      // Real time on the way to the CPU, the stop left out.
      const double ran =
          stopped_in && t >= stop.at ? std::max(stop.at, t - stop.length) - now : t - now;
      m.place = place;
      m.state = in_stop(t) ? 'T' : 'R';
      m.place_at = now;
      m.counter += static_cast<WideCount>(ran * rate * share);
      m.cpu_s += ran * share;
      m.wait_s += ran * (1 - share);
      return true;
    }
    m.counter += n;
    m.cpu_s += static_cast<double>(n) / rate;
    m.wait_s += wall * (1 - share);
    now = end;
    return false;
  };
  if (sleep(opening_s, {Stage::opening_sleep, 0, true})) return m;
  for (std::uint32_t k = 1; k <= 18; ++k) {
    if (sleep(pause_s, {Stage::banner, k, true})) return m;
    for (const std::uint64_t w : expected_slices[k - 1].waits) {
      if (spin(w, {Stage::banner, k, false})) return m;
    }
    ++m.writes;
  }
  if (sleep(long_sleep_s, {Stage::long_sleep, 0, true})) return m;
  ADD_FAILURE() << "the schedule played here ends with the long sleep";
  return m;
}

// The moment `after` seconds into slice k's waits (or, for the sleeps, into
// the sleep before slice k), when nothing stops the run.
double time_in_slice(std::uint32_t k, std::size_t wait, double into_wait, double rate,
                     double share) {
  double t = opening_s + pause_s * k;
  for (std::uint32_t j = 1; j < k; ++j) {
    for (const std::uint64_t w : expected_slices[j - 1].waits) {
      t += static_cast<double>(w) / (rate * share);
    }
  }
  for (std::size_t j = 0; j < wait; ++j) {
    t += static_cast<double>(expected_slices[k - 1].waits[j]) / (rate * share);
  }
  return t + into_wait;
}

Observation observed(const Moment& m, bool writes_known) {
  return {0, writes_known ? m.writes : -1, m.state, m.elapsed_s - m.cpu_s - m.wait_s};
}

bool at_place(const RoadStep& s, const Place& p) {
  return s.stage == p.stage &&
         (s.stage == Stage::opening_sleep || s.stage == Stage::long_sleep || s.part == p.part) &&
         (s.kind == StepKind::sleep) == p.sleep;
}

class Estimate : public ExampleRoadTest {};

constexpr double true_rate = 2.7e9;

// Runs stopped for 0, 1, 3 and 30 s at points of the banner and in the long
// sleep, read while stopped and after they are continued, with the rate the
// estimate uses 10 % off either way (within its tolerance of 15 %), with and without
// the write count. The estimate must name the place the run is really in,
// among no more places than its stated bounds leave open (the CPU time at
// its rate, less 20 ms and 15 %, to 15 % more), and its count stay within them;
// without a stop, and where those bounds leave one place, it is that place.
TEST_F(Estimate, NamesThePlaceOfARunStoppedAnywhere) {
  struct Point {
    const char* what;
    double at;  // seconds after the start
  };
  // Places from the banner table: slice 4's second wait is 1968250991
  // iterations (0.73 s here), slice 11's single wait 1819635555; slices 5 and
  // 6 wait 2217 and 6737 iterations, so the CPU time cannot tell the sleeps
  // around them apart, nor, stopped, the waits between.
  const Point points[] = {
      {"slice 4's second wait, 30 % in", time_in_slice(4, 1, 0.22, true_rate, 1)},
      {"the sleep before slice 6, 0.1 s in", time_in_slice(6, 0, -pause_s + 0.1, true_rate, 1)},
      {"slice 11's wait, half done", time_in_slice(11, 0, 0.34, true_rate, 1)},
      {"the long sleep, 20 s in", time_in_slice(19, 0, -pause_s + 20, true_rate, 1)},
  };
  const double lengths[] = {0, 1, 3, 30};
  const double reads[] = {0.5, 0.4};  // into the stop, or after it
  const double rate_off[] = {1.1, 0.9};
  for (const Point& point : points) {
    for (const double length : lengths) {
      for (int r = 0; r < 2; ++r) {
        const double t =
            r == 0 ? point.at + std::min(0.5, length / 2) : point.at + length + reads[r];
        const Moment m = run_at(t, true_rate, 1, {point.at, length});
        for (const double off : rate_off) {
          for (const bool writes : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << point.what << ", stopped " << length << " s, read at " << t
                         << " s (state " << m.state << "), rate x" << off
                         << (writes ? ", writes known" : ", writes unknown"));
            const double rate = true_rate * off;
            const ::Estimate e = estimate_position(road(), m.cpu_s, rate, observed(m, writes));
            bool named = false;
            for (std::size_t k = e.position.first_step; k <= e.position.last_step; ++k) {
              named = named || at_place(road().steps[k], m.place);
            }
            EXPECT_TRUE(named) << "place " << static_cast<int>(m.place.stage) << "/" << m.place.part
                               << (m.place.sleep ? " sleep" : "") << ", steps "
                               << e.position.first_step << " to " << e.position.last_step;
            const double low = (m.cpu_s - 0.02) * rate * 0.85;
            const double high = m.cpu_s * rate * 1.15;
            // The places named at either end lie within those bounds, are
            // of the kind the state allows and, if known, of the write count.
            const RoadStep& a = road().steps[e.position.first_step];
            const RoadStep& b = road().steps[e.position.last_step];
            EXPECT_GE(static_cast<double>(a.start_iterations + a.n) + 1, low);
            EXPECT_LE(static_cast<double>(b.start_iterations), high);
            for (const RoadStep* end : {&a, &b}) {
              if (m.state != 'T') {
                EXPECT_EQ(end->kind == StepKind::sleep, m.state == 'S');
              }
              if (writes) {
                EXPECT_EQ(end->writes_before, static_cast<std::uint64_t>(m.writes));
              }
            }
            EXPECT_LE(static_cast<double>(e.counter), high + 1);
            EXPECT_GE(static_cast<double>(e.counter), low - 1);
            if (length == 0) {
              EXPECT_TRUE(at_place(road().steps[e.position.step], m.place));
            }
            EXPECT_LE(e.position.first_step, e.position.step);
            EXPECT_LE(e.position.step, e.position.last_step);
            if (m.state == 'T') {
              EXPECT_FALSE(e.position.sleep_known);
            }
          }
        }
      }
    }
  }
}

TEST_F(Estimate, TakesTheCpuTimeAtItsWordWhereNothingContradicts) {
  const std::uint64_t before_4 = iterations_before_slice(4);
  const double slept_to_4 = opening_s + 4 * pause_s;
  // Three slices written, CPU time for 1000 (to 1015) iterations into
  // slice 4: that count exactly, in its first wait.
  for (std::uint64_t d = 1000; d <= 1015; ++d) {
    const ::Estimate running = estimate_position(
        road(), static_cast<double>(before_4 + d) / true_rate, true_rate, {0, 3, 'R', slept_to_4});
    EXPECT_TRUE(running.counter == before_4 + d) << static_cast<double>(running.counter);
    const RoadStep& wait = road().steps[running.position.step];
    EXPECT_EQ(wait.part, 4u);
    EXPECT_EQ(wait.wait, 1u);
    EXPECT_EQ(running.position.done, d);
  }

  // Asleep 50 ms past the end of the sleep before slice 4 (its wake-up is
  // late): still that sleep, done, not the one after slice 4.
  const ::Estimate late = estimate_position(road(), static_cast<double>(before_4) / true_rate,
                                            true_rate, {0, -1, 'S', slept_to_4 + 0.05});
  const RoadStep& sleep = road().steps[late.position.step];
  EXPECT_EQ(static_cast<int>(sleep.kind), static_cast<int>(StepKind::sleep));
  EXPECT_EQ(sleep.part, 4u);
  EXPECT_EQ(late.position.first_step, late.position.last_step);
  ASSERT_TRUE(late.position.sleep_known);
  EXPECT_EQ(late.position.done, slice_pause_us);

  // Running is no sleep: 0.2 s off the CPU more than the sleeps before
  // slice 2 (a stop), at the count where slice 2 begins.
  const std::uint64_t before_2 = iterations_before_slice(2);
  const ::Estimate busy = estimate_position(road(), static_cast<double>(before_2) / true_rate,
                                            true_rate, {0, 1, 'R', opening_s + 2 * pause_s + 0.2});
  EXPECT_NE(static_cast<int>(road().steps[busy.position.step].kind),
            static_cast<int>(StepKind::sleep));
  EXPECT_EQ(road().steps[busy.position.step].part, 2u);
}

// A sample as /proc shows it: started at boot tick 0, read `m.elapsed_s`
// seconds later.
ProcSample sample_of(const Moment& m, bool counter, std::uint64_t word) {
  ProcSample s{};
  s.stat.state = m.state;
  s.stat.start_ticks = 0;
  s.boot_seconds = m.elapsed_s;
  s.real_seconds = 1.8e9;
  s.schedstat_ok = true;
  s.schedstat.cpu_ns = static_cast<std::uint64_t>(m.cpu_s * 1e9);
  s.schedstat.wait_ns = static_cast<std::uint64_t>(m.wait_s * 1e9);
  s.io_ok = true;
  s.io.syscw = static_cast<std::uint64_t>(m.writes);
  s.io.wchar = 4 * s.io.syscw;
  s.counter_ok = counter;
  s.counter = word;
  return s;
}

constexpr double tick = 0.01;
const SourcedRate no_reference{NAN, RateSource::measured};

TEST_F(Estimate, ReadsASampleOnASharedCpu) {
  // Half a CPU: slice 11's wait half done takes twice its CPU time, and the
  // time waiting for the CPU is no sleep.
  const double at = time_in_slice(11, 0, 0.68, true_rate, 0.5);
  const Moment m = run_at(at, true_rate, 0.5, {0, 0});
  ASSERT_EQ(m.place.part, 11u);
  ASSERT_FALSE(m.place.sleep);
  const Moment earlier = run_at(at - 0.2, true_rate, 0.5, {0, 0});
  WatchView v{};
  const ProcSample s = sample_of(m, false, 0);
  const ProcSample b = sample_of(earlier, false, 0);
  ASSERT_EQ(interpret_sample(road(), s, &b, {true_rate, RateSource::given}, tick, v),
            Reading::done);
  EXPECT_NEAR(v.off_cpu_s, m.elapsed_s - m.cpu_s - m.wait_s, 1e-6);
  // Off the CPU it slept the opening sleep and eleven pauses.
  EXPECT_NEAR(v.off_cpu_s, opening_s + 11 * pause_s, 1e-6);
  EXPECT_NEAR(v.cpu_share, 0.5, 1e-3);
  EXPECT_EQ(v.share_source, ShareSource::interval);
  const RoadStep& here = road().steps[v.position.step];
  EXPECT_EQ(here.part, 11u);
  EXPECT_EQ(static_cast<int>(here.kind), static_cast<int>(StepKind::spin));
  // Its ten writes and its time off the CPU leave slice 11 alone.
  EXPECT_EQ(road().steps[v.position.first_step].part, 11u);
  EXPECT_EQ(road().steps[v.position.last_step].part, 11u);
}

TEST_F(Estimate, WritesPlaceItOnlyWhenTheyAreItsOwn) {
  // 0.3 s into the sleep before slice 2, slice 1 written: its write count is
  // 1 when its output takes writes. Closed or read-only, every write fails
  // before the kernel counts it and the count stays 0, which is where slice
  // 1 is written. A shell that ran three children before it exec'd the
  // program leaves their 3 writes in the count: 4, which is where slice 5
  // is written, and which rules out the true place where the counter cannot
  // be read and the place is estimated. Neither count may place it: its
  // counter (or CPU time), its time off the CPU and its sleeping state do.
  const double sleep_2 =
      opening_s + pause_s + static_cast<double>(iterations_before_slice(2)) / true_rate;
  const Moment m = run_at(sleep_2 + 0.3, true_rate, 1, {0, 0});
  ASSERT_EQ(m.place.part, 2u);
  ASSERT_TRUE(m.place.sleep);
  ASSERT_EQ(m.writes, 1);
  struct Case {
    std::uint64_t syscw;
    bool unwritable, children, counter;
    bool sleeps;  // placed in the sleep before slice 2, else at slice 1's write
  } cases[] = {
      {1, false, false, true, true},   // its own count
      {0, false, false, true, false},  // a count standing still, taken as its own
      {0, true, false, true, true},    // its output takes no write
      {4, false, true, false, true},   // its reaped children's writes among its own
  };
  for (const Case& c : cases) {
    ProcSample s = sample_of(m, c.counter, static_cast<std::uint64_t>(m.counter));
    s.io.syscw = c.syscw;
    s.output_unwritable = c.unwritable;
    s.io_of_children = c.children;
    WatchView v{};
    ASSERT_EQ(interpret_sample(road(), s, nullptr, {true_rate, RateSource::given}, tick, v),
              Reading::done);
    const RoadStep& here = road().steps[v.position.step];
    EXPECT_EQ(here.kind == StepKind::sleep, c.sleeps) << c.syscw << c.unwritable << c.children;
    EXPECT_EQ(here.part, c.sleeps ? 2u : 1u) << c.syscw << c.unwritable << c.children;
    EXPECT_EQ(v.output_unwritable, c.unwritable);
    EXPECT_EQ(v.io_of_children, c.children);
  }

  // Estimated all through the banner (the counter unread), with three
  // children's writes in the count: every estimate keeps the slice it is
  // in among the places it offers.
  for (std::uint32_t k = 2; k <= 18; ++k) {
    for (const double t :
         {time_in_slice(k, 0, -pause_s / 2, true_rate, 1),
          time_in_slice(k, 0,
                        0.5 * static_cast<double>(expected_slices[k - 1].waits[0]) / true_rate,
                        true_rate, 1)}) {
      const Moment at = run_at(t, true_rate, 1, {0, 0});
      ProcSample s = sample_of(at, false, 0);
      s.io.syscw += 3;
      s.io_of_children = true;
      WatchView v{};
      ASSERT_EQ(interpret_sample(road(), s, nullptr, {true_rate, RateSource::given}, tick, v),
                Reading::done);
      EXPECT_LE(road().steps[v.position.first_step].part, k) << "slice " << k << " at " << t;
      EXPECT_GE(road().steps[v.position.last_step].part, k) << "slice " << k << " at " << t;
    }
  }
}

TEST_F(Estimate, ReadsSamplesOfEveryKind) {
  // From the reduction's model (tools/make_message.py): a count within the
  // wait that takes the counter past 2^64.
  const std::uint64_t banner = iterations_before_slice(19);
  ReductionWait wrap{};
  if (!reduction_wait_passing(banner, WideCount{1} << 64, wrap)) {
    GTEST_SKIP() << "the stored text's reduction ends before 2^64 iterations in all";
  }
  const WideCount count = wrap.at;
  ASSERT_GT(count, WideCount{1} << 64);
  Moment years{{Stage::reduction, wrap.pass, false},
               0,
               18,
               'R',
               static_cast<double>(count) / true_rate + 101,
               static_cast<double>(count) / true_rate,
               0,
               0};
  const ProcSample wrapped = sample_of(years, true, static_cast<std::uint64_t>(count));
  Moment ten_s_before = years;
  ten_s_before.elapsed_s -= 10;
  ten_s_before.cpu_s -= 10;
  const ProcSample earlier =
      sample_of(ten_s_before, true, static_cast<std::uint64_t>(count - 27000000000u));

  WatchView v{};
  // Over the last interval the rate is 2.7 x 10^9: that, not a reference,
  // says how often the word wrapped.
  ASSERT_EQ(interpret_sample(road(), wrapped, &earlier, no_reference, tick, v), Reading::done);
  EXPECT_TRUE(v.counter == count);
  EXPECT_NEAR(v.interval_rate, true_rate, true_rate * 1e-6);
  EXPECT_EQ(road().steps[v.position.step].wait, wrap.wait);
  EXPECT_EQ(v.position.done, wrap.done);
  // Alone, it needs a rate from elsewhere; 30 % off does.
  EXPECT_EQ(interpret_sample(road(), wrapped, nullptr, no_reference, tick, v),
            Reading::needs_reference_rate);
  ASSERT_EQ(
      interpret_sample(road(), wrapped, nullptr, {true_rate * 1.3, RateSource::measured}, tick, v),
      Reading::done);
  EXPECT_TRUE(v.counter == count);
  EXPECT_EQ(v.rate_source, RateSource::process);

  // No CPU time since the last sample (asleep between slices 1 and 2): no
  // rate over the interval, the share since the start.
  const double sleep_2 =
      opening_s + pause_s + static_cast<double>(iterations_before_slice(2)) / (true_rate * 0.8);
  const Moment asleep = run_at(sleep_2 + 0.3, true_rate, 0.8, {0, 0});
  Moment same = asleep;
  same.elapsed_s -= 0.2;
  ASSERT_EQ(asleep.place.part, 2u);
  ASSERT_TRUE(asleep.place.sleep);
  const ProcSample now = sample_of(asleep, true, static_cast<std::uint64_t>(asleep.counter));
  const ProcSample before = sample_of(same, true, static_cast<std::uint64_t>(same.counter));
  ASSERT_EQ(interpret_sample(road(), now, &before, no_reference, tick, v), Reading::done);
  EXPECT_TRUE(std::isnan(v.interval_rate));
  EXPECT_EQ(v.share_source, ShareSource::start);
  EXPECT_NEAR(v.cpu_share, 0.8, 1e-3);
  EXPECT_NEAR(v.rate, true_rate, true_rate * 1e-3);
  EXPECT_EQ(road().steps[v.position.step].part, 2u);
  EXPECT_TRUE(v.position.sleep_known);
  // 0.3 s after the sleep before slice 2 began: its time off the CPU is
  // the opening sleep, one pause and that.
  EXPECT_NEAR(static_cast<double>(v.position.done) / 1e6, 0.3, 1e-3);

  // Stopped in that sleep, 0.1 s before the sample: the sleep's time runs
  // on in the kernel, so it is 0.3 s in by the clock, and with 0.26 s of it
  // still to run it cannot stand at slice 2's first wait.
  const Moment stopped = run_at(sleep_2 + 0.3, true_rate, 0.8, {sleep_2 + 0.2, 1});
  ASSERT_EQ(stopped.state, 'T');
  ASSERT_EQ(interpret_sample(road(),
                             sample_of(stopped, true, static_cast<std::uint64_t>(stopped.counter)),
                             nullptr, no_reference, tick, v),
            Reading::done);
  ASSERT_TRUE(v.position.sleep_known);
  EXPECT_NEAR(static_cast<double>(v.position.done) / 1e6, 0.3, 1e-3);
  EXPECT_EQ(road().steps[v.position.step].part, 2u);
  EXPECT_EQ(v.position.last_step, v.position.step);

  // In its opening sleep the process has no rate of its own.
  const Moment opening = run_at(0.3, true_rate, 1, {0, 0});
  EXPECT_EQ(interpret_sample(road(), sample_of(opening, true, 0), nullptr, no_reference, tick, v),
            Reading::needs_reference_rate);
  ASSERT_EQ(interpret_sample(road(), sample_of(opening, true, 0), nullptr,
                             {3e9, RateSource::measured}, tick, v),
            Reading::done);
  EXPECT_EQ(v.rate_source, RateSource::measured);
  EXPECT_EQ(v.rate, 3e9);
  EXPECT_EQ(static_cast<int>(road().steps[v.position.step].stage),
            static_cast<int>(Stage::opening_sleep));
}

TEST_F(Estimate, ReadsEachFigureOfASample) {
  // Figures chosen to give round results: started at tick 100 (1 s after
  // boot at 10 ms a tick), read 11 s after boot: 10 s old. schedstat: 3 s on
  // a CPU, 1 s waiting for one, so 10 - 3 - 1 = 6 s off the CPU and a share
  // of 3 / (3 + 1). The counter: slice 11's wait, 10^9 iterations in.
  const WideCount counter = WideCount{1462644270u} + 13969 + 133781 + 13969 + 1948280173u + 22433 +
                            1968250991u + 2217 + 6737 + 280769722 + 170798638 + 100879473 + 118 +
                            1000000000;
  ProcSample s{};
  s.stat.state = 'R';
  s.stat.start_ticks = 100;
  s.stat.utime_ticks = 250;
  s.stat.stime_ticks = 50;
  s.boot_seconds = 11;
  s.real_seconds = 1.8e9;
  s.schedstat_ok = true;
  s.schedstat.cpu_ns = 3000000000;
  s.schedstat.wait_ns = 1000000000;
  s.io_ok = true;
  s.io.syscw = 10;
  s.io.wchar = 40;
  s.counter_ok = true;
  s.counter = static_cast<std::uint64_t>(counter);
  WatchView v{};
  ASSERT_EQ(interpret_sample(road(), s, nullptr, no_reference, tick, v), Reading::done);
  EXPECT_DOUBLE_EQ(v.elapsed_s, 10);
  EXPECT_DOUBLE_EQ(v.cpu_s, 3);
  EXPECT_NEAR(v.off_cpu_s, 6, 1e-9);
  EXPECT_NEAR(v.cpu_share, 0.75, 1e-12);
  EXPECT_EQ(v.share_source, ShareSource::start);
  EXPECT_EQ(v.rate_source, RateSource::process);
  EXPECT_NEAR(v.rate, static_cast<double>(counter) / 3, 1);
  EXPECT_TRUE(v.counter == counter);
  EXPECT_EQ(v.write_calls, 10u);
  EXPECT_EQ(v.bytes_written, 40u);
  EXPECT_TRUE(std::isnan(v.interval_rate));
  EXPECT_EQ(road().steps[v.position.step].part, 11u);
  EXPECT_EQ(v.position.done, 1000000000u);

  // Half a second earlier: 0.4 s more on a CPU and 0.1 s more waiting since,
  // 1.2 x 10^9 iterations: 3 x 10^9 a CPU second over the interval, a share
  // of 0.4 / 0.5 over it.
  ProcSample b = s;
  b.boot_seconds = 10.5;
  b.schedstat.cpu_ns = 2600000000;
  b.schedstat.wait_ns = 900000000;
  b.counter = s.counter - 1200000000;
  ASSERT_EQ(interpret_sample(road(), s, &b, no_reference, tick, v), Reading::done);
  EXPECT_NEAR(v.interval_rate, 3e9, 1);
  EXPECT_NEAR(v.cpu_share, 0.8, 1e-12);
  EXPECT_EQ(v.share_source, ShareSource::interval);

  // Without schedstat: the CPU time from the ticks, (250 + 50) x 10 ms, none
  // of it known to be spent waiting, a whole CPU assumed, no interval rate.
  ProcSample t = s;
  t.schedstat_ok = false;
  t.schedstat = {};
  ASSERT_EQ(interpret_sample(road(), t, &b, no_reference, tick, v), Reading::done);
  EXPECT_DOUBLE_EQ(v.cpu_s, 3);
  EXPECT_NEAR(v.off_cpu_s, 7, 1e-9);
  EXPECT_EQ(v.cpu_share, 1);
  EXPECT_EQ(v.share_source, ShareSource::unknown);
  EXPECT_TRUE(std::isnan(v.interval_rate));
}

// Seconds the busy waits of slices k to 18 take at true_rate, from the banner
// table.
double waits_from_slice(std::uint32_t k) {
  return static_cast<double>(iterations_before_slice(19) - iterations_before_slice(k)) / true_rate;
}

// Runs stopped in a sleep, in a busy wait, and at 28.85 s and 0.8 s after
// their start, read exactly while they are still stopped (16 sleeps of the
// banner come after the one before slice 2, 14 after slice 4). A sleep's time runs
// on through the stop (run_at plays nanosleep so), a busy wait's does not:
// how far the sleep is comes by the clock from its start, a later place is
// offered only once the time since the start allows it, and a milestone
// comes by the sleep's end and the rest of the road after it, or that rest
// after the process is continued. Expected values from the schedule: the
// run's sleeps (900100 us, 18 x 555555 us, 90010000 us) and the banner
// table's waits at the run's rate.
TEST_F(Estimate, ForecastsAStoppedRunByItsSleepsClockAndItsContinue) {
  const double sleep_2 = time_in_slice(2, 0, -pause_s, true_rate, 1);      // its start
  const double long_sleep = time_in_slice(19, 0, -pause_s, true_rate, 1);  // its start
  const double into_4 = time_in_slice(4, 1, 0.22, true_rate, 1);           // slice 4's second wait
  ASSERT_LT(long_sleep + 1, 28.85);
  enum { banner_ends, reduction_begins };
  struct Case {
    const char* what;
    Stop stop;
    double read_at;
    bool later_place;  // a place after the one it is in is offered
    int milestone;
    double by_s;  // NaN: nothing runs on while it is stopped
    double after_s;
  } const cases[] = {
      {"the sleep before slice 2, stopped 0.2 s in and read 0.1 s later",
       {sleep_2 + 0.2, 1},
       sleep_2 + 0.3,
       false,
       banner_ends,
       pause_s - 0.3 + waits_from_slice(2) + 16 * pause_s,
       waits_from_slice(2) + 16 * pause_s},
      {"the sleep before slice 2, read 0.5 s after its time is up",
       {sleep_2 + 0.2, 2},
       sleep_2 + pause_s + 0.5,
       true,
       banner_ends,
       NAN,
       waits_from_slice(2) + 16 * pause_s},
      {"the long sleep, stopped 20 s in and read 40 s later",
       {long_sleep + 20, 60},
       long_sleep + 60,
       false,
       reduction_begins,
       long_sleep_s - 60,
       0},
      {"the long sleep, read 10 s after its time is up",
       {long_sleep + 20, 100},
       long_sleep + long_sleep_s + 10,
       true,
       reduction_begins,
       NAN,
       0},
      {"the long sleep, read 28.85 s after the start",
       {long_sleep + 1, 60},
       28.85,
       false,
       reduction_begins,
       long_sleep + long_sleep_s - 28.85,
       0},
      {"slice 4's second wait, stopped for 3 s",
       {into_4, 3},
       into_4 + 1,
       false,
       banner_ends,
       NAN,
       waits_from_slice(4) - static_cast<double>(expected_slices[3].waits[0]) / true_rate - 0.22 +
           14 * pause_s},
      // The banner's first sleep begins 0.9001 s after the start, beyond the
      // 0.8 s the run has had and the 0.05 s allowed.
      {"the opening sleep, stopped 0.3 s in and read 0.8 s after the start",
       {0.3, 1},
       0.8,
       false,
       banner_ends,
       opening_s - 0.8 + waits_from_slice(1) + 18 * pause_s,
       waits_from_slice(1) + 18 * pause_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Moment m = run_at(c.read_at, true_rate, 1, c.stop);
    ASSERT_EQ(m.state, 'T');
    WatchView v{};
    ASSERT_EQ(interpret_sample(road(), sample_of(m, true, static_cast<std::uint64_t>(m.counter)),
                               nullptr, {true_rate, RateSource::given}, tick, v),
              Reading::done);
    const Position& p = v.position;
    const RoadStep& here = road().steps[p.step];
    EXPECT_TRUE(at_place(here, m.place)) << p.step;
    if (m.place.sleep) {
      ASSERT_TRUE(p.sleep_known);
      const double by_clock = std::min(c.read_at - m.place_at, static_cast<double>(here.n) / 1e6);
      EXPECT_NEAR(static_cast<double>(p.done) / 1e6, by_clock, 1e-3);
    }
    EXPECT_EQ(p.last_step > p.step, c.later_place) << p.step << " to " << p.last_step;
    const Milestone& goal = milestones(road()).m[c.milestone];
    const MilestoneState state = milestone_state(road(), reached(road(), p, v.counter), v.counter,
                                                 v.rate * forecast_share(v), goal.step);
    ASSERT_FALSE(state.never);
    // Not reached while it is stopped short of it, though at the end of a
    // sleep whose time is up nothing is left to do before it.
    const StoppedMilestone when = stopped_milestone(road(), p, goal.step, state);
    EXPECT_FALSE(when.done);
    EXPECT_NEAR(when.after_s, c.after_s, 1e-3);
    if (std::isnan(c.by_s)) {
      EXPECT_TRUE(std::isnan(when.by_s)) << when.by_s;
    } else {
      EXPECT_NEAR(when.by_s, c.by_s, 1e-3);
    }
  }
}

// The figures at the limits docs/watching.md states for them, one row each.
TEST_F(Estimate, KeepsItsFiguresToTheirLimits) {
  const SourcedRate given{3e9, RateSource::given};
  const auto sample = [](double cpu_s, double wait_s, std::uint64_t counter) {
    ProcSample s{};
    s.stat.state = 'S';
    s.boot_seconds = 1.5;
    s.real_seconds = 1.8e9;
    s.schedstat_ok = true;
    s.schedstat.cpu_ns = static_cast<std::uint64_t>(std::llround(cpu_s * 1e9));
    s.schedstat.wait_ns = static_cast<std::uint64_t>(std::llround(wait_s * 1e9));
    s.counter_ok = true;
    s.counter = counter;
    return s;
  };
  // Its own rate from 10^7 iterations on: 1000 iterations in 0.95 s of CPU
  // (its start-up) are no rate of 1052 a second.
  const struct {
    std::uint64_t counter;
    double cpu_s;
    RateSource source;
    double rate;
  } rates[] = {
      {1000, 0.95, RateSource::given, 3e9},
      {9999999, 0.01, RateSource::given, 3e9},
      {10000000, 0.01, RateSource::process, 1e9},
  };
  for (const auto& r : rates) {
    WatchView v{};
    ASSERT_EQ(interpret_sample(road(), sample(r.cpu_s, 0, r.counter), nullptr, given, tick, v),
              Reading::done);
    EXPECT_EQ(v.rate_source, r.source) << r.counter;
    EXPECT_DOUBLE_EQ(v.rate, r.rate) << r.counter;
  }
  // The share's floor of 0.001: 10 ms of CPU after 100 s waiting for one is
  // 10^-4 of it, shown as 0.001.
  {
    WatchView v{};
    ASSERT_EQ(interpret_sample(road(), sample(0.01, 100, 0), nullptr, given, tick, v),
              Reading::done);
    EXPECT_DOUBLE_EQ(v.cpu_share, 0.001);
    EXPECT_EQ(v.share_source, ShareSource::start);
  }
  // An interval rate and share only from 5 ms of CPU between the samples,
  // and only from a wait counter that did not go back.
  const struct {
    double cpu_now_s, wait_before_s, wait_now_s;
    bool rate, share;  // the interval's rate, and its share
  } intervals[] = {
      {1.004999, 0.5, 0.6, false, false},
      {1.005, 0.5, 0.6, true, true},
      {1.5, 0.5, 0.4, true, false},  // schedstat's wait went back: the share since the start
  };
  for (const auto& c : intervals) {
    const ProcSample before = sample(1.0, c.wait_before_s, 20000000);
    const ProcSample now = sample(c.cpu_now_s, c.wait_now_s, 20000000 + 5000000);
    WatchView v{};
    ASSERT_EQ(interpret_sample(road(), now, &before, given, tick, v), Reading::done);
    EXPECT_EQ(std::isfinite(v.interval_rate), c.rate) << c.cpu_now_s;
    EXPECT_EQ(v.share_source == ShareSource::interval, c.share) << c.cpu_now_s;
    if (!c.share) {
      EXPECT_EQ(v.share_source, ShareSource::start) << c.cpu_now_s;
    }
  }
  // (The CPU time's allowance of 20 ms has no row: where leaving it out
  // would rule the true place out, the estimate's next try drops the CPU
  // time's lower bound and allows it again, so no sample tells the two
  // apart.)
  // A sleep's progress is known within 100 ms + its start / 100 of its
  // length: pass 1's sleep of 1000 us, which starts 100910090 us in, over
  // by up to 1.109 s (the time off the CPU past its end) is still it.
  const double pass_1_end_s = 0.900100 + 18 * pause_s + long_sleep_s + 0.001;
  const WideCount banner = iterations_before_slice(19);
  const struct {
    double late_s;
    bool known;
  } sleeps[] = {{1.0, true}, {1.1, true}, {1.12, false}};
  for (const auto& c : sleeps) {
    const Position p = locate(road(), {banner, 18, 'S', pass_1_end_s + c.late_s});
    const RoadStep& here = road().steps[p.step];
    ASSERT_EQ(here.kind, StepKind::sleep) << c.late_s;
    EXPECT_EQ(here.stage, Stage::reduction) << c.late_s;
    EXPECT_EQ(p.sleep_known, c.known) << c.late_s;
  }
}

}  // namespace
