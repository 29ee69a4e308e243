#include "plan/run_road.h"

#include <cstring>

#include "plan/plan_run.h"

namespace {

struct RoadBuilder {
  Road& road;
  std::uint64_t slept;
  WideCount spun;
  std::uint32_t written;

  void add(StepKind kind, Stage stage, std::uint64_t n, std::uint32_t part = 0,
           std::uint8_t wait = 0, std::uint8_t wait_count = 0, std::int32_t code = 0) {
    if (road.count == road_capacity) {
      return;  // the capacity holds the longest road the guard lets through
    }
    road.steps[road.count++] = {kind, stage, n, slept, spun, written, part, wait, wait_count, code};
    if (kind == StepKind::sleep) {
      slept += n;
    } else if (kind == StepKind::spin) {
      spun += n;
    } else if (kind == StepKind::write) {
      ++written;
    }
  }
};

// The waits of one part of the road (a slice, a pass, a character) are
// numbered among themselves.
std::uint8_t spins_in(const PaceEvent* events, std::size_t from, std::size_t to) {
  std::uint8_t n = 0;
  for (std::size_t k = from; k < to; ++k) {
    n = static_cast<std::uint8_t>(n + (events[k].kind == PaceKind::spin ? 1 : 0));
  }
  return n;
}

// Calls from one sleep (or the start) up to the next sleep form a part.
void add_parts(RoadBuilder& b, Stage stage, const PaceEvent* events, std::size_t count,
               bool copy_loop) {
  std::uint32_t part = 0;
  for (std::size_t k = 0; k < count;) {
    // A copy step is spin, spin, sleep, XOR wait, or the XOR wait alone; a
    // pass begins with its sleep.
    std::size_t end = k + 1;
    if (copy_loop) {
      while (end <= count && events[end - 1].kind != PaceKind::xor_wait) {
        ++end;
      }
      end = end > count ? count : end;
    } else {
      while (end < count && events[end].kind != PaceKind::sleep) {
        ++end;
      }
    }
    const std::uint8_t spins = spins_in(events, k, end);
    // Only the XOR wait carries the character's code; every step of the
    // character is labelled with it.
    std::int32_t code = 0;
    for (std::size_t j = k; j < end; ++j) {
      code = events[j].kind == PaceKind::xor_wait ? events[j].code : code;
    }
    std::uint8_t spin = 0;
    ++part;
    const std::uint32_t label = copy_loop ? part - 1 : part;
    for (; k < end; ++k) {
      const PaceEvent& e = events[k];
      if (e.kind == PaceKind::sleep) {
        b.add(StepKind::sleep, stage, e.n, label, 0, 0, code);
      } else if (e.kind == PaceKind::spin) {
        ++spin;
        b.add(StepKind::spin, stage, e.n, label, spin, spins, code);
      } else {
        b.add(StepKind::xor_wait, stage, e.n, label, 0, 0, code);
      }
    }
  }
}

}  // namespace

namespace {

// Returns: the passes begun from the reduction's first step to the road's
// end: each begins with its sleep.
std::uint32_t count_passes(const Road& road) {
  std::uint32_t passes = 0;
  for (std::size_t k = road.reduction_first; k < road.count; ++k) {
    passes += road.steps[k].kind == StepKind::sleep ? 1 : 0;
  }
  return passes;
}

// The banner's calls, from the opening sleep's end to the long sleep, cut
// into slices where the output grew between one call and the next.
// events[count] must exist: the call after the banner.
void add_banner(RoadBuilder& b, const RunPlan& plan, const PaceEvent* events, std::size_t count) {
  Road& road = b.road;
  road.slice_count = 0;
  std::int64_t written = count > 0 ? events[0].out_bytes : 0;
  for (std::size_t k = 0; k < count;) {
    std::size_t end = k;
    while (end < count && events[end + 1].out_bytes <= written) {
      ++end;
    }
    const bool writes = end < count;
    end = writes ? end + 1 : count;
    const std::uint32_t part = static_cast<std::uint32_t>(road.slice_count + 1);
    const std::uint8_t spins = spins_in(events, k, end);
    std::uint8_t spin = 0;
    for (; k < end; ++k) {
      if (events[k].kind == PaceKind::sleep) {
        b.add(StepKind::sleep, Stage::banner, events[k].n, part);
      } else {
        ++spin;
        b.add(StepKind::spin, Stage::banner, events[k].n, part, spin, spins);
      }
    }
    if (!writes || road.slice_count == max_slices) {
      break;
    }
    const std::int64_t after = events[end].out_bytes;
    const std::size_t first = static_cast<std::size_t>(written);
    const std::size_t bytes = static_cast<std::size_t>(after - written);
    b.add(StepKind::write, Stage::banner, bytes, part);
    char(&text)[4] = road.slice_text[road.slice_count++];
    std::memset(text, 0, sizeof text);
    std::memcpy(text, plan.output + first, bytes < sizeof text ? bytes : sizeof text);
    written = after;
  }
}

}  // namespace

void road_from_calls(Road& road, const RunPlan& plan, const PaceEvent* reduction,
                     std::size_t reduction_count, const PaceEvent* cycle, std::size_t cycle_count) {
  road.count = 0;
  road.slice_count = 0;
  RoadBuilder b{road, 0, 0, 0};
  // The run's shape: its opening sleep, the banner, the long sleep, then
  // the reduction, whose calls are the ones made once the block was filled.
  const PaceLog& log = plan.calls;
  const std::size_t before_block =
      plan.reduction_first < log.count ? plan.reduction_first : log.count;
  const bool shaped = before_block >= 2;  // else not the run this tool was written for
  b.add(StepKind::sleep, Stage::opening_sleep, shaped ? log.events[0].n : 0);
  if (shaped) {
    add_banner(b, plan, log.events + 1, before_block - 2);
  }
  road.banner_end = road.count;
  b.add(StepKind::sleep, Stage::long_sleep, shaped ? log.events[before_block - 1].n : 0);
  road.reduction_first = road.count;
  add_parts(b, Stage::reduction, reduction, reduction_count, false);
  road.passes = count_passes(road);
  road.reduction_ends = plan.reduction.ends;
  road.line_step = road.count;
  road.copy_first = road.count;
  road.cycle_steps = 0;
  road.cycle_us = 0;
  road.cycle_iterations = 0;
  if (!road.reduction_ends) {
    return;
  }
  b.add(StepKind::line, Stage::line, plan.line_length + 1);
  b.add(StepKind::input, Stage::line, plan.input.bytes_read);
  road.copy_first = road.count;
  const std::uint64_t slept = b.slept;
  const WideCount spun = b.spun;
  add_parts(b, Stage::copy_loop, cycle, cycle_count, true);
  road.cycle_steps = road.count - road.copy_first;
  road.cycle_us = b.slept - slept;
  road.cycle_iterations = b.spun - spun;
  add_parts(b, Stage::copy_loop, cycle, cycle_count, true);
}

void road_of_reduction(Road& road, const PaceEvent* events, std::size_t count) {
  road.count = 0;
  road.slice_count = 0;
  road.banner_end = 0;
  road.reduction_first = 0;
  RoadBuilder b{road, 0, 0, 0};
  add_parts(b, Stage::reduction, events, count, false);
  road.passes = count_passes(road);
  road.reduction_ends = false;
  road.line_step = road.count;
  road.copy_first = road.count;
  road.cycle_steps = 0;
  road.cycle_us = 0;
  road.cycle_iterations = 0;
}

double seconds_at(std::uint64_t us, WideCount iterations, double rate) {
  return static_cast<double>(us) / 1e6 + static_cast<double>(iterations) / rate;
}

void road_from_plan(Road& road, const RunPlan& plan) {
  const PaceLog& calls = plan.calls;
  const std::size_t first = plan.reduction_first < calls.count ? plan.reduction_first : calls.count;
  road_from_calls(road, plan, calls.events + first, calls.count - first, plan.copy.calls,
                  plan.reduction.ends ? plan.copy.call_count : 0);
}
