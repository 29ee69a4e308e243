#include "plan/plan_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "plan/plan_pacing.h"
#include "run/message_block.h"
#include "run/run_program.h"

namespace {

void add(Span& s, const PaceEvent& e) {
  if (e.kind == PaceKind::sleep) {
    s.sleep_us += e.n;
  } else {
    s.iterations += e.n;
  }
}

Span span_after(const Span& s) {
  return {s.start_us + s.sleep_us, s.start_iterations + s.iterations, 0, 0};
}

// Runs call() while the pacing routines watch block for a reduction that
// never ends. setjmp must be called in a frame that is still live when the
// guard leaves, which this one is for the whole call. Returns: whether the
// call returned by itself.
template <typename Call>
bool run_guarded(const WordBlock& block, Call call) {
  std::jmp_buf leave;
  watch_reduction(&block, &leave);
  if (setjmp(leave) != 0) {
    watch_reduction(nullptr, nullptr);
    return false;
  }
  call();
  watch_reduction(nullptr, nullptr);
  return true;
}

// The reduction's calls: passes begin with a sleep; the waits between the
// first and the second sleep are the first pass's.
void summarise_reduction(ReductionPlan& plan, const WordBlock& start, const PaceEvent* events,
                         std::size_t count, bool ends) {
  for (std::size_t k = 0; k < 3; ++k) {
    plan.start_words[k] = static_cast<std::int64_t>(start.w[k]);
  }
  plan.passes = 0;
  plan.first_wait_count = 0;
  plan.ends = ends;
  for (std::size_t k = 0; k < count; ++k) {
    add(plan.span, events[k]);
    if (events[k].kind == PaceKind::sleep) {
      ++plan.passes;
    } else if (plan.passes == 1 && plan.first_wait_count < 2) {
      plan.first_waits[plan.first_wait_count++] = events[k].n;
    }
  }
}

// The banner's calls, cut into slices where the output grew between one call
// and the next. events[count] must exist: the call after the banner.
void summarise_banner(RunPlan& plan, const PaceEvent* events, std::size_t count) {
  plan.banner = span_after(plan.opening);
  plan.slice_count = 0;
  PlanSlice slice{plan.banner, {}, 0, 0, 0};
  std::int64_t written = events[0].out_bytes;
  for (std::size_t k = 0; k < count; ++k) {
    add(plan.banner, events[k]);
    add(slice.span, events[k]);
    if (events[k].kind == PaceKind::spin && slice.wait_count < max_slice_waits) {
      slice.waits[slice.wait_count++] = events[k].n;
    }
    const std::int64_t after = events[k + 1].out_bytes;
    if (after > written && plan.slice_count < max_slices) {
      slice.out_first = static_cast<std::size_t>(written);
      slice.out_count = static_cast<std::size_t>(after - written);
      plan.slices[plan.slice_count++] = slice;
      slice = {span_after(slice.span), {}, 0, 0, 0};
      written = after;
    }
  }
}

// Why a run's text came out as it did. The program itself says nothing, so
// the plan reads the file once more with the run's own routine, then looks at
// what open and read report.
void plan_input(InputPlan& plan, const char* text, const char* path) {
  plan.length = std::strlen(text);
  plan.errno_value = 0;
  char again[text_capacity + 1];
  plan.bytes_read = read_input_text(again, path);
  if (plan.bytes_read > 0) {
    plan.outcome = InputOutcome::text;
    return;
  }
  if (path == nullptr) {
    plan.outcome = InputOutcome::no_path;
    return;
  }
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    plan.errno_value = errno;
    plan.outcome = InputOutcome::cannot_open;
    return;
  }
  char byte = 0;
  if (read(fd, &byte, 1) < 0) {
    plan.errno_value = errno;
    plan.outcome = InputOutcome::read_failed;
  } else {
    plan.outcome = InputOutcome::empty_file;
  }
  close(fd);
}

// One cycle of the copy loop; the text never changes, so neither does any
// later cycle.
void plan_copy(CopyPlan& plan, MessageArea& area) {
  plan.reached = true;
  plan.cycle = {};
  plan.spin_iterations = 0;
  plan.xor_iterations = 0;
  volatile std::uint64_t scratch = 0;
  std::uint32_t i = 0;
  for (std::size_t pos = 0; pos < cycle_length; ++pos) {
    CopyCharacter& ch = plan.characters[pos];
    ch = {0, span_after(plan.cycle), 0, 0};
    clear_pace_log();
    i = copy_step(i, scratch, area.block, area.text);
    const PaceLog& log = pace_log();
    for (std::size_t k = 0; k < log.count; ++k) {
      const PaceEvent& e = log.events[k];
      add(ch.span, e);
      add(plan.cycle, e);
      if (e.kind == PaceKind::spin) {
        ch.spin_iterations += e.n;
      } else if (e.kind == PaceKind::xor_wait) {
        ch.xor_iterations += e.n;
        ch.code = e.code;
      }
    }
    plan.spin_iterations += ch.spin_iterations;
    plan.xor_iterations += ch.xor_iterations;
  }
}

struct Diversion {
  int saved_fd;
  int file_fd;
};

// Descriptor 1 goes to an anonymous memory file while the run plays, so the
// pacing routines can read how much had arrived at each call from its offset.
bool divert_stdout(Diversion& d) {
  std::fflush(stdout);
  d.file_fd = memfd_create("quillobrantix-plan", 0);
  if (d.file_fd < 0) {
    return false;
  }
  d.saved_fd = dup(STDOUT_FILENO);
  if (d.saved_fd < 0 || dup2(d.file_fd, STDOUT_FILENO) < 0) {
    close(d.file_fd);
    if (d.saved_fd >= 0) {
      close(d.saved_fd);
    }
    return false;
  }
  return true;
}

std::size_t restore_stdout(Diversion& d, char* out, std::size_t capacity) {
  std::fflush(stdout);
  dup2(d.saved_fd, STDOUT_FILENO);
  close(d.saved_fd);
  const ssize_t got = pread(d.file_fd, out, capacity, 0);
  close(d.file_fd);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

}  // namespace

double start_seconds(const Span& s, double rate) {
  return static_cast<double>(s.start_us) / 1e6 + static_cast<double>(s.start_iterations) / rate;
}

double length_seconds(const Span& s, double rate) {
  return static_cast<double>(s.sleep_us) / 1e6 + static_cast<double>(s.iterations) / rate;
}

void plan_reduction(ReductionPlan& plan, const WordBlock& start) {
  WordBlock block = start;
  clear_pace_log();
  const bool ends = run_guarded(block, [&block] { converge_block(block); });
  plan.span = {};
  summarise_reduction(plan, start, pace_log().events, pace_log().count, ends);
}

bool plan_run(RunPlan& plan, int argc, char** argv) {
  plan = {};
  MessageArea area{};  // all zero until the run places its text
  Diversion diversion{};
  if (!divert_stdout(diversion)) {
    return false;
  }
  clear_pace_log();
  const bool ends = run_guarded(area.block, [&] { start_run(area, argc, argv); });
  plan.output_length = restore_stdout(diversion, plan.output, sizeof plan.output);

  // The run's shape: its opening sleep, the banner, the long sleep, then the
  // reduction, whose calls are the ones made once the block was filled.
  const PaceLog& log = pace_log();
  plan.log_overflowed = log.overflowed;
  std::size_t before_block = 0;
  while (before_block < log.count && !log.events[before_block].block_filled) {
    ++before_block;
  }
  if (before_block < 2) {
    return true;  // not the run this tool was written for; nothing to show
  }
  add(plan.opening, log.events[0]);
  summarise_banner(plan, log.events + 1, before_block - 2);
  const PaceEvent& long_sleep = log.events[before_block - 1];
  plan.long_sleep = span_after(plan.banner);
  add(plan.long_sleep, long_sleep);

  WordBlock stored{};
  place_stored_text(stored);
  plan.reduction.span = span_after(plan.long_sleep);
  summarise_reduction(plan.reduction, stored, log.events + before_block, log.count - before_block,
                      ends);

  plan.line_first = static_cast<std::size_t>(long_sleep.out_bytes);
  if (!ends) {
    plan.input = {InputOutcome::not_reached, 0, 0, 0};
    return true;
  }
  if (plan.output_length > plan.line_first) {
    plan.line_length = plan.output_length - plan.line_first;
    if (plan.output[plan.output_length - 1] == '\n') {
      --plan.line_length;
    }
  }
  const char* path = argc >= 2 ? argv[1] : nullptr;
  plan_input(plan.input, area.text, path);
  plan_copy(plan.copy, area);
  return true;
}
