#include "watch/watch_position.h"

#include <cmath>

#include "proc/proc_files.h"

namespace {

constexpr WideCount wide_max = ~WideCount{0};

bool counts(const RoadStep& s) { return s.kind == StepKind::spin && s.n > 0; }

WideCount spin_end(const RoadStep& s) { return s.start_iterations + s.n; }

WideCount road_spun(const Road& road) {
  if (road.count == 0) {
    return 0;
  }
  const RoadStep& last = road.steps[road.count - 1];
  return last.kind == StepKind::spin ? spin_end(last) : last.start_iterations;
}

bool sleeping(char state) { return state == 'S' || state == 'D'; }

// Microseconds a sleep's progress may be off and still count as known: the
// start time is kept in 10 ms ticks, every sleep overshoots a little, and
// time spent in the kernel on the process's behalf is not all CPU time.
double sleep_tolerance_us(const RoadStep& s) {
  return 100000.0 + static_cast<double>(s.start_us) / 100;
}

// The process's own time off the CPU in microseconds, counted from the start
// of the copy cycle `cycle` when the step is in the copy loop.
double off_cpu_us(const Road& road, const Observation& seen, WideCount cycle) {
  return seen.off_cpu_seconds * 1e6 -
         static_cast<double>(cycle) * static_cast<double>(road.cycle_us);
}

// Whether a place the sleeps before it put start_us microseconds after the
// start is beyond what elapsed_s seconds since the start allow; an unknown
// time allows everything.
bool too_late(double start_us, double elapsed_s) {
  return start_us > (elapsed_s + late_place_allowance_s) * 1e6;
}

Position at_step(std::size_t k, WideCount cycle) { return {k, k, cycle, 0, false, false, k}; }

Position in_sleep(const Road& road, std::size_t k, const Observation& seen, WideCount cycle) {
  Position p = at_step(k, cycle);
  const RoadStep& s = road.steps[k];
  const double done = off_cpu_us(road, seen, cycle) - static_cast<double>(s.start_us);
  const double tolerance = sleep_tolerance_us(s);
  // Stopped, it is still off the CPU, and the sleep's time runs on in the
  // kernel (nanosleep keeps its end across a stop): past the sleep's length,
  // its time is up and it goes on when it is continued. Not stopped, more
  // time off the CPU than that is no sleep, and how much of it is, is not
  // known.
  if (std::isfinite(done) && done >= -tolerance &&
      (process_stopped(seen.state) || done <= static_cast<double>(s.n) + tolerance)) {
    p.sleep_known = true;
    p.done = done <= 0                          ? 0
             : done >= static_cast<double>(s.n) ? s.n
                                                : static_cast<std::uint64_t>(done);
  }
  return p;
}

// Stopped between two busy waits with a sleep between them: a sleep's time
// runs on while it is stopped, but no later step begins. Its time off the
// CPU, less the sleeps before the first sleep here, is at most the time
// since that sleep began (a stop before it adds to it), so it is placed in
// that sleep, its time up once that time has passed, and may have gone on
// to a later sleep, or to the next wait, only when that time has passed the
// sleeps before them. Which sleep it was stopped in cannot be told, and the
// first one forecasts the later end.
Position stopped_between(const Road& road, std::size_t from, std::size_t next,
                         const Observation& seen, WideCount cycle) {
  std::size_t first = from;
  while (road.steps[first].kind != StepKind::sleep) {
    ++first;
  }
  Position p = in_sleep(road, first, seen, cycle);
  const double off = off_cpu_us(road, seen, cycle);
  for (std::size_t k = first + 1; k <= next && k < road.count; ++k) {
    const RoadStep& s = road.steps[k];
    // An unknown time off the CPU rules nothing out.
    if ((k == next || s.kind == StepKind::sleep) &&
        !(off < static_cast<double>(s.start_us) - sleep_tolerance_us(s))) {
      p.last_step = k;
    }
  }
  return p;
}

// The counter stands at the end of the busy wait before `next` (or of the
// last one, when next is road.count): the process is in one of the steps
// between that wait and next, or at next's first iteration.
Position between_waits(const Road& road, std::size_t first, std::size_t next,
                       const Observation& seen, WideCount cycle) {
  std::size_t from = next;
  while (from > first && !counts(road.steps[from - 1])) {
    --from;
  }
  if (seen.writes >= 0) {
    for (std::size_t k = from; k < next; ++k) {
      const RoadStep& s = road.steps[k];
      if (s.kind == StepKind::write && s.writes_before == static_cast<std::uint64_t>(seen.writes)) {
        return at_step(k, cycle);
      }
    }
  }
  // Several sleeps in a row (the opening sleep and the banner's first, the
  // long sleep and the first pass's) are told apart by the time slept.
  std::size_t chosen = next;
  for (std::size_t k = from; k < next; ++k) {
    const RoadStep& s = road.steps[k];
    if (s.kind != StepKind::sleep) {
      continue;
    }
    chosen = k;
    if (!(off_cpu_us(road, seen, cycle) >= static_cast<double>(s.start_us + s.n))) {
      break;
    }
  }
  // Running, it is in a sleep only when it has clearly not slept it out: it
  // is just starting (before its opening sleep), or about to sleep.
  const bool unslept = chosen != next &&
                       off_cpu_us(road, seen, cycle) <
                           static_cast<double>(road.steps[chosen].start_us + road.steps[chosen].n) -
                               sleep_tolerance_us(road.steps[chosen]);
  if (chosen != next && process_stopped(seen.state)) {
    return stopped_between(road, from, next, seen, cycle);
  }
  if (chosen != next && (seen.state != 'R' || unslept)) {
    return in_sleep(road, chosen, seen, cycle);
  }
  if (seen.state == 'R') {
    std::size_t xor_first = next;
    std::size_t xor_last = next;
    for (std::size_t k = from; k < next; ++k) {
      if (road.steps[k].kind == StepKind::xor_wait) {
        xor_first = xor_first == next ? k : xor_first;
        xor_last = k;
      }
    }
    if (xor_first != next) {
      Position p = at_step(xor_first, cycle);
      p.last_step = xor_last;
      return p;
    }
  }
  if (next < road.count) {
    return at_step(next, cycle);
  }
  for (std::size_t k = from; k < next; ++k) {
    if (road.steps[k].kind != StepKind::spin) {
      return road.steps[k].kind == StepKind::sleep ? in_sleep(road, k, seen, cycle)
                                                   : at_step(k, cycle);
    }
  }
  return at_step(road.count - 1, cycle);
}

Position locate_from(const Road& road, std::size_t first, WideCount counter,
                     const Observation& seen, WideCount cycle) {
  for (std::size_t k = first; k < road.count; ++k) {
    const RoadStep& s = road.steps[k];
    if (!counts(s) || spin_end(s) <= counter) {
      continue;
    }
    if (counter > s.start_iterations) {
      Position p = at_step(k, cycle);
      p.done = static_cast<std::uint64_t>(counter - s.start_iterations);
      return p;
    }
    return between_waits(road, 0, k, seen, cycle);
  }
  if (counter > road_spun(road)) {
    Position p = at_step(road.count - 1, cycle);
    p.beyond = true;
    return p;
  }
  return between_waits(road, 0, road.count, seen, cycle);
}

}  // namespace

Position locate(const Road& road, const Observation& seen) {
  if (road.count == 0) {
    return {0, 0, 0, 0, false, true, 0};
  }
  const WideCount counter = seen.counter;
  if (road.cycle_steps == 0 || road.copy_first >= road.count ||
      counter < road.steps[road.copy_first].start_iterations) {
    return locate_from(road, 0, counter, seen, 0);
  }
  // The copy loop: whole cycles first, then the place within one. A counter
  // at a cycle's end is looked up across the two cycles the road holds.
  const WideCount start = road.steps[road.copy_first].start_iterations;
  const WideCount per_cycle = road.cycle_iterations;
  if (per_cycle == 0) {
    // No character of the text has busy waits: the counter stands still for
    // the whole loop, and which cycle it is in cannot be known.
    return counter == start
               ? between_waits(road, 0, road.count, seen, 0)
               : Position{road.count - 1, road.count - 1, 0, 0, false, true, road.count - 1};
  }
  WideCount cycle = (counter - start) / per_cycle;
  WideCount within = (counter - start) % per_cycle;
  if (within == 0 && cycle > 0) {
    --cycle;
    within = per_cycle;
  }
  return locate_from(road, road.copy_first, start + within, seen, cycle);
}

WideCount unwrap_counter(std::uint64_t word, double expected) {
  const double span = counter_wrap;
  if (!(expected > static_cast<double>(word))) {
    return word;
  }
  const double wraps = std::floor((expected - static_cast<double>(word)) / span + 0.5);
  if (!(wraps >= 1)) {
    return word;
  }
  // 2^63 wraps would be 2^127 iterations, beyond any run.
  const WideCount m = wraps >= 9.2e18 ? WideCount{1} << 63 : static_cast<WideCount>(wraps);
  return (m << 64) + word;
}

namespace {

// What an estimate may hold to; each is dropped in turn where the figures
// contradict one another.
enum Constraint : unsigned {
  cpu_low = 1,      // at least (CPU time - allowance) x rate x (1 - tolerance)
  cpu_high = 2,     // at most CPU time x rate x (1 + tolerance)
  slept_low = 4,    // it has slept at least its time off the CPU
  slept_high = 8,   // it has slept no more than its time off the CPU
  written = 16,     // its write count
  state_kind = 32,  // asleep at a sleep, running in a busy wait or a write
};

struct EstimateFigures {
  WideCount low, high;  // from the CPU time
  double off_us;        // NaN: unknown
  char state;
  std::int64_t writes;
  double elapsed_s;  // since it started; NaN: unknown
};

// The counts a step spans: a busy wait from its first to its last iteration
// still to run, any other step the count where it stands.
WideCount step_low(const RoadStep& s) { return s.start_iterations; }
WideCount step_high(const RoadStep& s) { return counts(s) ? spin_end(s) - 1 : s.start_iterations; }

bool allowed(const RoadStep& s, const EstimateFigures& f, unsigned c) {
  if (s.kind == StepKind::spin && s.n == 0) {
    return false;  // takes no time: nobody is ever in it
  }
  if (too_late(static_cast<double>(s.start_us), f.elapsed_s)) {
    return false;  // whatever else gives way, the time since it started does not
  }
  if ((c & cpu_low) != 0 && step_high(s) < f.low) {
    return false;
  }
  if ((c & cpu_high) != 0 && step_low(s) > f.high) {
    return false;
  }
  if ((c & written) != 0 && f.writes >= 0 &&
      s.writes_before != static_cast<std::uint64_t>(f.writes)) {
    return false;
  }
  if ((c & state_kind) != 0) {
    if (sleeping(f.state) && s.kind != StepKind::sleep) {
      return false;
    }
    if (f.state == 'R' && s.kind == StepKind::sleep) {
      return false;
    }
  }
  if (std::isfinite(f.off_us)) {
    const double tolerance = sleep_tolerance_us(s);
    const double start = static_cast<double>(s.start_us);
    const double end = start + (s.kind == StepKind::sleep ? static_cast<double>(s.n) : 0);
    if ((c & slept_high) != 0 && start > f.off_us + tolerance) {
      return false;
    }
    if ((c & slept_low) != 0 && end < f.off_us - tolerance) {
      return false;
    }
  }
  return true;
}

// The steps a set of constraints allows: the first, the last, and the one
// nearest to the count central.
struct Allowed {
  std::size_t first, last, nearest;
};

Allowed scan(const Road& road, std::size_t before_copy, const EstimateFigures& f, unsigned c,
             WideCount central) {
  Allowed a{road.count, road.count, road.count};
  WideCount distance = wide_max;
  for (std::size_t k = 0; k < before_copy; ++k) {
    const RoadStep& s = road.steps[k];
    if (!allowed(s, f, c)) {
      continue;
    }
    a.first = a.first == road.count ? k : a.first;
    a.last = k;
    const WideCount d = central < step_low(s)    ? step_low(s) - central
                        : central > step_high(s) ? central - step_high(s)
                                                 : 0;
    if (d < distance) {
      distance = d;
      a.nearest = k;
    }
  }
  return a;
}

}  // namespace

Estimate estimate_position(const Road& road, double cpu_seconds, double rate,
                           const Observation& seen, double elapsed_seconds) {
  const double spun = cpu_seconds * rate;
  const auto to_count = [](double x) {
    return !(x > 0)      ? WideCount{0}
           : x >= 1.7e38 ? wide_max
                         : static_cast<WideCount>(std::floor(x + 0.5));
  };
  const WideCount central = to_count(spun);
  const double allowed_cpu = cpu_seconds - estimate_cpu_allowance_s;
  const EstimateFigures f{to_count(allowed_cpu * rate * (1 - estimate_rate_tolerance)),
                          to_count(spun * (1 + estimate_rate_tolerance)),
                          seen.off_cpu_seconds * 1e6,
                          seen.state,
                          seen.writes,
                          elapsed_seconds};
  const std::size_t before_copy = road.copy_first < road.count ? road.copy_first : road.count;
  const unsigned all = cpu_low | cpu_high | slept_high | written | state_kind;
  // Where it may be: a stop adds to the time off the CPU, so that time says
  // only how far it cannot have got. A rate too high (given) loses the CPU
  // time's lower bound, one too low its upper bound where the writes prove
  // more; a state caught between two steps loses its kind.
  const unsigned tries[] = {all, all & ~cpu_low,
                            seen.writes >= 0 ? (slept_high | written | state_kind) : 0u,
                            cpu_high | slept_high | written, cpu_high | written};
  Estimate e{central, locate(road, {central, seen.writes, seen.state, NAN})};
  for (const unsigned c : tries) {
    if (c == 0) {
      continue;
    }
    const Allowed may = scan(road, before_copy, f, c, central);
    if (may.nearest == road.count) {
      continue;
    }
    // Where it most likely is: where it has also slept as long as its time
    // off the CPU says, unless it is stopped now.
    Allowed likely{road.count, road.count, road.count};
    if (!process_stopped(seen.state)) {
      likely = scan(road, before_copy, f, c | slept_low, central);
    }
    std::size_t k = likely.nearest != road.count ? likely.nearest : may.nearest;
    // Of the sleeps the tolerance leaves, the one its time off the CPU falls
    // in.
    bool slept_into = likely.first != road.count && likely.first == likely.last;
    for (std::size_t j = likely.first; j <= likely.last && j < road.count && !slept_into; ++j) {
      const RoadStep& s = road.steps[j];
      if (s.kind == StepKind::sleep && allowed(s, f, c | slept_low) &&
          static_cast<double>(s.start_us) <= f.off_us &&
          f.off_us < static_cast<double>(s.start_us + s.n)) {
        k = j;
        slept_into = true;
      }
    }
    const RoadStep& s = road.steps[k];
    e.counter = central < step_low(s)    ? step_low(s)
                : central > step_high(s) ? step_high(s)
                                         : central;
    e.position = at_step(k, 0);
    e.position.first_step = may.first;
    e.position.last_step = may.last;
    if (s.kind == StepKind::spin) {
      e.position.done = static_cast<std::uint64_t>(e.counter - s.start_iterations);
    } else if (s.kind == StepKind::sleep && slept_into && likely.nearest != road.count) {
      // The one sleep its time off the CPU points at: how far into it.
      const double done = f.off_us - static_cast<double>(s.start_us);
      e.position.sleep_known = std::isfinite(done);
      e.position.done = !(done > 0)                        ? 0
                        : done >= static_cast<double>(s.n) ? s.n
                                                           : static_cast<std::uint64_t>(done);
    }
    return e;
  }
  return e;
}

Position without_late_places(const Road& road, const Position& at, double elapsed_seconds) {
  Position p = at;
  if (p.last_step >= road.count) {
    return p;
  }
  const auto start_us = [&](std::size_t k) {
    const RoadStep& s = road.steps[k];
    const double cycles = s.stage == Stage::copy_loop
                              ? static_cast<double>(p.cycle) * static_cast<double>(road.cycle_us)
                              : 0;
    return static_cast<double>(s.start_us) + cycles;
  };
  while (p.last_step > p.step && too_late(start_us(p.last_step), elapsed_seconds)) {
    --p.last_step;
  }
  return p;
}

RoadPoint step_start(const Road& road, std::size_t step) {
  if (step < road.count) {
    return {road.steps[step].start_us, road.steps[step].start_iterations};
  }
  if (road.count == 0) {
    return {0, 0};
  }
  const RoadStep& last = road.steps[road.count - 1];
  return {last.start_us + (last.kind == StepKind::sleep ? last.n : 0), road_spun(road)};
}

RoadPoint reached(const Road& road, const Position& at, WideCount counter) {
  RoadPoint p = step_start(road, at.step);
  const WideCount cycles_us = at.cycle * road.cycle_us;
  const WideCount slept = p.slept_us + cycles_us;
  p.slept_us = slept > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(slept);
  if (at.step < road.count && road.steps[at.step].kind == StepKind::sleep && at.sleep_known) {
    p.slept_us += at.done;
  }
  p.spun = counter;
  return p;
}

double seconds_until(const RoadPoint& now, const RoadPoint& target, double rate) {
  const double sleeps =
      (static_cast<double>(target.slept_us) - static_cast<double>(now.slept_us)) / 1e6;
  const double spins = target.spun >= now.spun ? static_cast<double>(target.spun - now.spun)
                                               : -static_cast<double>(now.spun - target.spun);
  return sleeps + spins / rate;
}
