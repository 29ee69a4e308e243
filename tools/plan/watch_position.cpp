#include "plan/watch_position.h"

#include <cmath>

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

Position at_step(std::size_t k, WideCount cycle) { return {k, k, cycle, 0, false, false}; }

Position in_sleep(const Road& road, std::size_t k, const Observation& seen, WideCount cycle) {
  Position p = at_step(k, cycle);
  const RoadStep& s = road.steps[k];
  const double done = off_cpu_us(road, seen, cycle) - static_cast<double>(s.start_us);
  const double tolerance = sleep_tolerance_us(s);
  if (std::isfinite(done) && done >= -tolerance && done <= static_cast<double>(s.n) + tolerance) {
    p.sleep_known = true;
    p.done = done <= 0                          ? 0
             : done >= static_cast<double>(s.n) ? s.n
                                                : static_cast<std::uint64_t>(done);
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
    return {0, 0, 0, 0, false, true};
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
    return counter == start ? between_waits(road, 0, road.count, seen, 0)
                            : Position{road.count - 1, road.count - 1, 0, 0, false, true};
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
  const double span = 18446744073709551616.0;  // 2^64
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

WideCount estimate_counter(const Road& road, double cpu_seconds, double rate,
                           const Observation& seen) {
  const double spun = cpu_seconds * rate;
  WideCount estimate = !(spun > 0) ? 0 : spun >= 1.7e38 ? wide_max : static_cast<WideCount>(spun);
  WideCount low = 0;
  WideCount high = wide_max;
  const std::size_t before_copy = road.copy_first < road.count ? road.copy_first : road.count;
  const double slept_us = seen.off_cpu_seconds * 1e6;
  if (std::isfinite(slept_us)) {
    const double tolerance_us = 100000.0 + slept_us / 100;
    for (std::size_t k = 0; k < before_copy; ++k) {
      const RoadStep& s = road.steps[k];
      if (s.kind != StepKind::sleep) {
        continue;
      }
      if (static_cast<double>(s.start_us) <= slept_us - tolerance_us) {
        low = s.start_iterations;
      }
      if (static_cast<double>(s.start_us + s.n) > slept_us + tolerance_us) {
        high = s.start_iterations;
        break;
      }
    }
  }
  if (seen.writes >= 0) {
    WideCount written_low = 0;
    WideCount written_high = wide_max;
    for (std::size_t k = 0; k < before_copy; ++k) {
      const RoadStep& s = road.steps[k];
      if (s.kind == StepKind::write && s.writes_before < static_cast<std::uint64_t>(seen.writes)) {
        written_low = s.start_iterations;
      } else if (s.kind == StepKind::write) {
        written_high = s.start_iterations;
        break;
      }
    }
    // The write count is a fact; the time off the CPU only a measure.
    if (written_low > high || written_high < low) {
      low = written_low;
      high = written_high;
    } else {
      low = written_low > low ? written_low : low;
      high = written_high < high ? written_high : high;
    }
  }
  estimate = estimate < low ? low : estimate > high ? high : estimate;
  if (sleeping(seen.state)) {
    // Asleep, it is at a sleep: the one its time slept points at, else the
    // one nearest to the estimate.
    std::size_t chosen = road.count;
    WideCount distance = wide_max;
    for (std::size_t k = 0; k < before_copy; ++k) {
      const RoadStep& s = road.steps[k];
      if (s.kind != StepKind::sleep || s.start_iterations < low || s.start_iterations > high) {
        continue;
      }
      if (std::isfinite(slept_us) && static_cast<double>(s.start_us) <= slept_us &&
          slept_us < static_cast<double>(s.start_us + s.n)) {
        chosen = k;
        break;
      }
      const WideCount d = s.start_iterations > estimate ? s.start_iterations - estimate
                                                        : estimate - s.start_iterations;
      if (d < distance) {
        distance = d;
        chosen = k;
      }
    }
    if (chosen != road.count) {
      estimate = road.steps[chosen].start_iterations;
    }
  }
  return estimate;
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
