#include "watch/watch_interpret.h"

#include <cmath>

#include "watch/watch_position.h"

namespace {

// Less CPU time than this in an interval says nothing of a rate or a share:
// the process slept through it.
constexpr std::uint64_t least_interval_ns = 5000000;
// A share below this would make every forecast a matter of ages; a process
// that got less has not run, and the share of the next interval will say so.
constexpr double least_share = 0.001;

double seconds(std::uint64_t ns) { return static_cast<double>(ns) / 1e9; }

bool known(const SourcedRate& r) { return r.rate > 0 && std::isfinite(r.rate); }

void read_share(const ProcSample& s, const ProcSample* before, WatchView& v) {
  v.cpu_share = 1;
  v.share_source = ShareSource::unknown;
  if (!s.schedstat_ok) {
    return;
  }
  if (before != nullptr && before->schedstat_ok && s.schedstat.cpu_ns >= before->schedstat.cpu_ns &&
      s.schedstat.wait_ns >= before->schedstat.wait_ns) {
    const std::uint64_t ran = s.schedstat.cpu_ns - before->schedstat.cpu_ns;
    const std::uint64_t waited = s.schedstat.wait_ns - before->schedstat.wait_ns;
    if (ran >= least_interval_ns) {
      v.cpu_share = seconds(ran) / (seconds(ran) + seconds(waited));
      v.share_source = ShareSource::interval;
    }
  }
  if (v.share_source == ShareSource::unknown && s.schedstat.cpu_ns > 0) {
    v.cpu_share =
        seconds(s.schedstat.cpu_ns) / (seconds(s.schedstat.cpu_ns) + seconds(s.schedstat.wait_ns));
    v.share_source = ShareSource::start;
  }
  v.cpu_share = v.cpu_share < least_share ? least_share : v.cpu_share;
}

}  // namespace

Reading interpret_sample(const Road& road, const ProcSample& s, const ProcSample* before,
                         const SourcedRate& reference, double tick_seconds, WatchView& v) {
  v.state = s.stat.state;
  v.real_now = s.real_seconds;
  v.elapsed_s = s.boot_seconds - static_cast<double>(s.stat.start_ticks) * tick_seconds;
  v.elapsed_s = v.elapsed_s > 0 ? v.elapsed_s : 0;
  const double ticks_cpu =
      static_cast<double>(s.stat.utime_ticks + s.stat.stime_ticks) * tick_seconds;
  v.cpu_s = s.schedstat_ok ? seconds(s.schedstat.cpu_ns) : ticks_cpu;
  const double waited = s.schedstat_ok ? seconds(s.schedstat.wait_ns) : 0;
  v.off_cpu_s = v.elapsed_s - v.cpu_s - waited;
  v.off_cpu_s = v.off_cpu_s > 0 ? v.off_cpu_s : 0;
  v.io_ok = s.io_ok;
  v.bytes_written = s.io.wchar;
  v.write_calls = s.io.syscw;
  v.exact = s.counter_ok;
  read_share(s, before, v);

  v.interval_rate = NAN;
  if (before != nullptr && before->counter_ok && s.counter_ok && s.schedstat_ok &&
      before->schedstat_ok && s.schedstat.cpu_ns >= before->schedstat.cpu_ns + least_interval_ns) {
    // Unsigned subtraction: right across a wrap of the word too.
    const std::uint64_t spun = s.counter - before->counter;
    v.interval_rate =
        static_cast<double>(spun) / seconds(s.schedstat.cpu_ns - before->schedstat.cpu_ns);
  }

  v.output_unwritable = s.output_unwritable;
  v.io_of_children = s.io_of_children;
  // Only a count of its own writes tells a slice written from one not yet:
  // one that stands still (every write failing uncounted) or that holds
  // other processes' writes would place it at a slice it is not writing.
  const bool own_writes = s.io_ok && !s.output_unwritable && !s.io_of_children;
  Observation seen{0, own_writes ? static_cast<std::int64_t>(s.io.syscw) : -1, v.state,
                   v.off_cpu_s};
  if (v.exact) {
    seen.counter = s.counter;
    if (v.cpu_s * fastest_rate >= counter_wrap) {
      // The word may have wrapped: the CPU time at a rate measured on the
      // process over the last interval, else at the reference rate, says
      // how often.
      double expected_rate = v.interval_rate;
      if (!std::isfinite(expected_rate)) {
        if (!known(reference)) {
          return Reading::needs_reference_rate;
        }
        expected_rate = reference.rate;
      }
      seen.counter = unwrap_counter(s.counter, v.cpu_s * expected_rate);
    }
  }
  if (v.exact && seen.counter >= own_rate_from && v.cpu_s > 0) {
    v.rate = static_cast<double>(seen.counter) / v.cpu_s;
    v.rate_source = RateSource::process;
  } else if (known(reference)) {
    v.rate = reference.rate;
    v.rate_source = reference.source;
  } else {
    return Reading::needs_reference_rate;
  }
  v.counter = seen.counter;
  v.position = {};
  if (road.count == 0) {
    return Reading::done;
  }
  if (v.exact) {
    v.position = locate(road, seen);
  } else {
    const Estimate e = estimate_position(road, v.cpu_s, v.rate, seen, v.elapsed_s);
    v.counter = e.counter;
    v.position = e.position;
  }
  v.position = without_late_places(road, v.position, v.elapsed_s);
  return Reading::done;
}
