#include "plan/plan_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plan/plan_pacing.h"
#include "run/message_block.h"
#include "run/run_program.h"

namespace {

// The file system of the kernel's anonymous pipes (PIPEFS_MAGIC): a path
// that leads to one (/dev/stdin, /proc/self/fd/N) is a pipe, not a FIFO.
constexpr decltype(statfs::f_type) pipefs_magic = 0x50495045;

Span span_after(const Span& s) {
  return {s.start_us + s.sleep_us, s.start_iterations + s.iterations, 0, 0};
}

// Returns: where the road's step k begins; the road's end for k at its end.
Span point_of(const Road& road, std::size_t k) {
  if (k < road.count) {
    return {road.steps[k].start_us, road.steps[k].start_iterations, 0, 0};
  }
  if (k == 0) {
    return {};
  }
  const RoadStep& last = road.steps[k - 1];
  return {last.start_us + (last.kind == StepKind::sleep ? last.n : 0),
          last.start_iterations + (last.kind == StepKind::spin ? last.n : 0), 0, 0};
}

void add(Span& s, const RoadStep& step) {
  if (step.kind == StepKind::sleep) {
    s.sleep_us += step.n;
  } else if (step.kind == StepKind::spin || step.kind == StepKind::xor_wait) {
    s.iterations += step.n;
  }
}

// Returns: the stretch of the road's steps from to to (not included): where
// the first begins, and what they sleep and spin.
Span span_of(const Road& road, std::size_t from, std::size_t to) {
  Span s = point_of(road, from);
  for (std::size_t k = from; k < to && k < road.count; ++k) {
    add(s, road.steps[k]);
  }
  return s;
}

// What a child that plays the run hands back: its calls, and the message
// area it played on. It lies in a shared anonymous mapping, so that the
// parent reads what the child wrote, wherever the child ended.
struct ChildRun {
  PaceRecorder recorder;
  MessageArea area;
};

// The child's status when the guard ended it: the run itself never exits.
constexpr int guard_status = 66;

enum class Played : std::uint8_t { returned, guard_ended, failed };

// Returns: a zeroed ChildRun in a mapping shared with any child forked
// later, or null (errno set).
ChildRun* map_child_run() {
  void* at =
      mmap(nullptr, sizeof(ChildRun), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return at == MAP_FAILED ? nullptr : static_cast<ChildRun*>(at);
}

// Plays call() in a child process that records into shared.recorder while
// the guard watches shared.area.block for a reduction that never ends. The
// guard ends the child with _exit, so nothing is unwound through the run's
// frames, and this process waits for it and reads what it recorded.
template <typename Call>
Played play_guarded(ChildRun& shared, int output_fd, Call call) {
  reset_recorder(shared.recorder);
  shared.recorder.block = &shared.area.block;
  shared.recorder.output_fd = output_fd;
  shared.recorder.guard_status = guard_status;
  std::fflush(nullptr);  // nothing buffered here is written twice
  const pid_t child = fork();
  if (child < 0) {
    return Played::failed;
  }
  if (child == 0) {
    record_pacing_into(&shared.recorder);
    call();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return Played::failed;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return Played::returned;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == guard_status) {
    return Played::guard_ended;
  }
  errno = ECHILD;
  return Played::failed;
}

// The reduction's steps, from to to: passes begin with a sleep; the waits
// between the first and the second sleep are the first pass's.
void summarise_reduction(ReductionPlan& plan, const Road& road, std::size_t from, std::size_t to) {
  plan.span = span_of(road, from, to);
  plan.passes = 0;
  plan.first_wait_count = 0;
  for (std::size_t k = from; k < to; ++k) {
    const RoadStep& s = road.steps[k];
    if (s.kind == StepKind::sleep) {
      ++plan.passes;
    } else if (plan.passes == 1 && plan.first_wait_count < 2) {
      plan.first_waits[plan.first_wait_count++] = s.n;
    }
  }
}

void set_start_words(ReductionPlan& plan, const WordBlock& start) {
  for (std::size_t k = 0; k < 3; ++k) {
    plan.start_words[k] = static_cast<std::int64_t>(start.w[k]);
  }
}

// The banner's slices, each a part of the road's banner: its sleep, its
// waits and its write. first_byte: where in the output the banner begins.
void summarise_banner(RunPlan& plan, std::size_t first_byte) {
  const Road& road = plan.road;
  const std::size_t first = 1;  // after the opening sleep
  plan.banner = span_of(road, first, road.banner_end);
  plan.slice_count = 0;
  std::size_t out = first_byte;
  for (std::size_t k = first; k < road.banner_end && plan.slice_count < road.slice_count;) {
    std::size_t end = k;
    while (end < road.banner_end && road.steps[end].part == road.steps[k].part) {
      ++end;
    }
    PlanSlice& slice = plan.slices[plan.slice_count++];
    slice = {span_of(road, k, end), {}, 0, out, 0};
    for (; k < end; ++k) {
      const RoadStep& s = road.steps[k];
      if (s.kind == StepKind::spin && slice.wait_count < max_slice_waits) {
        slice.waits[slice.wait_count++] = s.n;
      } else if (s.kind == StepKind::write) {
        slice.out_count = s.n;
      }
    }
    out += slice.out_count;
  }
}

// The copy loop's first cycle, character by character, each timed from the
// cycle's start; the text never changes, so neither does any later cycle.
void summarise_copy(CopyPlan& copy, const Road& road) {
  copy.reached = true;
  copy.cycle = {};
  copy.spin_iterations = 0;
  copy.xor_iterations = 0;
  std::size_t k = road.copy_first;
  const std::size_t end = road.copy_first + road.cycle_steps;
  for (std::size_t pos = 0; pos < cycle_length; ++pos) {
    CopyCharacter& ch = copy.characters[pos];
    ch = {0, span_after(copy.cycle), 0, 0};
    for (; k < end && road.steps[k].part == pos; ++k) {
      const RoadStep& s = road.steps[k];
      add(ch.span, s);
      add(copy.cycle, s);
      if (s.kind == StepKind::spin) {
        ch.spin_iterations += s.n;
      } else if (s.kind == StepKind::xor_wait) {
        ch.xor_iterations += s.n;
        ch.code = s.code;
      }
    }
    copy.spin_iterations += ch.spin_iterations;
    copy.xor_iterations += ch.xor_iterations;
  }
}

// The calls of one cycle of the copy loop, played here: it only counts.
void record_copy(CopyPlan& plan, MessageArea& area) {
  plan.call_count = 0;
  PaceRecorder recorder;
  reset_recorder(recorder);
  record_pacing_into(&recorder);
  volatile std::uint64_t scratch = 0;
  std::uint32_t i = 0;
  for (std::size_t pos = 0; pos < cycle_length; ++pos) {
    recorder.log.count = 0;
    i = copy_step(i, scratch, area.block, area.text);
    const PaceLog& log = recorder.log;
    for (std::size_t k = 0; k < log.count && plan.call_count < cycle_calls_capacity; ++k) {
      plan.calls[plan.call_count++] = log.events[k];
    }
  }
  record_pacing_into(nullptr);
}

struct Diversion {
  int saved_fd;  // descriptor 1 as it was; -1 when it was closed
  int read_fd;
};

// Returns: fd moved to a descriptor above the standard three (closing fd),
// or -1. With descriptor 1 closed a new pipe would otherwise take its place.
int above_standard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int saved_errno = errno;
  close(fd);
  errno = saved_errno;
  return moved;
}

// Descriptor 1 goes into a pipe while the run plays, so the pacing routines
// can read how much had arrived at each call from the bytes waiting in it. A
// pipe, unlike a file, is not subject to the file-size limit (ulimit -f).
// Both ends do not block: the run writes some hundred bytes, far below a
// pipe's capacity, and should it ever write more, the write fails (which the
// run never examines) instead of waiting for a reader that is this thread.
bool divert_stdout(Diversion& d) {
  std::fflush(stdout);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  d.read_fd = above_standard(fds[0]);
  const int write_fd = above_standard(fds[1]);
  // A closed descriptor 1 stays closed afterwards, so that the report's own
  // writes fail as they would have.
  d.saved_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const bool diverted = d.read_fd >= 0 && write_fd >= 0 && (d.saved_fd >= 0 || errno == EBADF) &&
                        dup2(write_fd, STDOUT_FILENO) >= 0;
  const int saved_errno = errno;
  if (write_fd >= 0) {
    close(write_fd);
  }
  if (!diverted) {
    if (d.read_fd >= 0) {
      close(d.read_fd);
    }
    if (d.saved_fd >= 0) {
      close(d.saved_fd);
    }
    errno = saved_errno;
    return false;
  }
  return true;
}

std::size_t restore_stdout(Diversion& d, char* out, std::size_t capacity) {
  std::fflush(stdout);
  if (d.saved_fd >= 0) {
    dup2(d.saved_fd, STDOUT_FILENO);
    close(d.saved_fd);
  } else {
    close(STDOUT_FILENO);
  }
  std::size_t got = 0;
  while (got < capacity) {
    const ssize_t n = read(d.read_fd, out + got, capacity - got);
    if (n <= 0) {
      break;  // all read (EAGAIN), or nothing more to come
    }
    got += static_cast<std::size_t>(n);
  }
  close(d.read_fd);
  return got;
}

}  // namespace

double start_seconds(const Span& s, double rate) {
  return seconds_at(s.start_us, s.start_iterations, rate);
}

double length_seconds(const Span& s, double rate) {
  return seconds_at(s.sleep_us, s.iterations, rate);
}

double end_seconds(const Span& s, double rate) {
  return start_seconds(s, rate) + length_seconds(s, rate);
}

double iteration_seconds(WideCount n, double rate) { return static_cast<double>(n) / rate; }

double seconds_of(std::uint64_t us) { return static_cast<double>(us) / 1e6; }

double copy_seconds(const CopyCharacter& ch, double rate, double xor_rate) {
  return static_cast<double>(ch.span.sleep_us) / 1e6 +
         static_cast<double>(ch.spin_iterations) / rate +
         static_cast<double>(ch.xor_iterations) / xor_rate;
}

double cycle_seconds(const CopyPlan& copy, double rate, double xor_rate) {
  return static_cast<double>(copy.cycle.sleep_us) / 1e6 +
         static_cast<double>(copy.spin_iterations) / rate +
         static_cast<double>(copy.xor_iterations) / xor_rate;
}

void plan_input(InputPlan& plan, char (&text)[text_capacity + 1], const char* path) {
  plan = {InputOutcome::no_path, 0, 0, 0};
  text[0] = '\0';
  if (path == nullptr) {
    return;
  }
  struct stat st {};
  struct statfs fs {};
  if (stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) {
    plan.outcome = statfs(path, &fs) == 0 && fs.f_type == pipefs_magic ? InputOutcome::pipe
                                                                       : InputOutcome::fifo;
    return;
  }
  // O_NOCTTY: a terminal named as FILE must not become the plan's
  // controlling terminal.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    plan.errno_value = errno;
    plan.outcome = InputOutcome::cannot_open;
    return;
  }
  // The path may have become a FIFO since stat; with O_NONBLOCK the open did
  // not wait, and it is not read.
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    plan.outcome = fstatfs(fd, &fs) == 0 && fs.f_type == pipefs_magic ? InputOutcome::pipe
                                                                      : InputOutcome::fifo;
    close(fd);
    return;
  }
  // A terminal's typed bytes are its reader's: taken here, the program
  // (or a shell) would never see them. Its read would wait for a line.
  if (isatty(fd) == 1) {
    plan.errno_value = EAGAIN;
    plan.outcome = InputOutcome::would_wait;
    close(fd);
    return;
  }
  const ssize_t got = read_text_once(text, fd);
  const int read_errno = errno;
  close(fd);
  if (got < 0) {
    plan.errno_value = read_errno;
    plan.outcome = read_errno == EAGAIN || read_errno == EWOULDBLOCK ? InputOutcome::would_wait
                                                                     : InputOutcome::read_failed;
    return;
  }
  plan.outcome = got == 0 ? InputOutcome::empty_file : InputOutcome::text;
  plan.bytes_read = static_cast<std::size_t>(got);
  plan.length = std::strlen(text);
}

bool plan_reduction(ReductionPlan& plan, const WordBlock& start) {
  plan = {};
  ChildRun* shared = map_child_run();
  Road* road = static_cast<Road*>(std::calloc(1, sizeof(Road)));
  if (shared == nullptr || road == nullptr) {
    if (shared != nullptr) {
      munmap(shared, sizeof *shared);
    }
    const int why = road == nullptr ? ENOMEM : errno;
    std::free(road);
    errno = why;
    return false;
  }
  shared->area.block = start;
  const Played played = play_guarded(*shared, -1, [shared] { converge_block(shared->area.block); });
  const int saved_errno = errno;
  if (played != Played::failed) {
    const PaceLog& log = shared->recorder.log;
    road_of_reduction(*road, log.events, log.count);
    summarise_reduction(plan, *road, 0, road->count);
    set_start_words(plan, start);
    plan.ends = played == Played::returned;
  }
  munmap(shared, sizeof *shared);
  std::free(road);
  errno = saved_errno;
  return played != Played::failed;
}

namespace {

// The run as recorded: its calls, and where the reduction's begin (the ones
// made once the block was filled); then the input and the copy loop's first
// cycle, when the reduction ends. The road is built from them, and the
// stages' sums from the road.
void shape_run(RunPlan& plan, MessageArea& area, bool ends, const char* path) {
  const PaceLog& log = plan.calls;
  plan.log_overflowed = log.overflowed;
  std::size_t before_block = 0;
  while (before_block < log.count && !log.events[before_block].block_filled) {
    ++before_block;
  }
  plan.reduction_first = before_block;
  const bool shaped = before_block >= 2;  // else not the run this tool was written for
  if (shaped) {
    WordBlock stored{};
    place_stored_text(stored);
    set_start_words(plan.reduction, stored);
    plan.reduction.ends = ends;
    plan.banner_bytes = static_cast<std::size_t>(log.events[before_block - 1].out_bytes);
    if (!ends) {
      plan.input = {InputOutcome::not_reached, 0, 0, 0};
    } else {
      if (plan.output_length > plan.banner_bytes) {
        plan.line_length = plan.output_length - plan.banner_bytes;
        if (plan.output[plan.output_length - 1] == '\n') {
          --plan.line_length;
        }
      }
      plan_input(plan.input, area.text, path);
      record_copy(plan.copy, area);
    }
  }
  road_from_plan(plan.road, plan);
  if (!shaped) {
    return;  // nothing to show
  }
  const Road& road = plan.road;
  plan.opening = span_of(road, 0, 1);
  summarise_banner(plan, static_cast<std::size_t>(log.events[1].out_bytes));
  plan.long_sleep = span_of(road, road.banner_end, road.reduction_first);
  summarise_reduction(plan.reduction, road, road.reduction_first, road.line_step);
  if (ends) {
    summarise_copy(plan.copy, road);
  }
}

}  // namespace

bool plan_run(RunPlan& plan, const char* path) {
  plan = {};
  ChildRun* shared = map_child_run();  // its area all zero until the run places its text
  if (shared == nullptr) {
    return false;
  }
  Diversion diversion{};
  if (!divert_stdout(diversion)) {
    const int saved_errno = errno;
    munmap(shared, sizeof *shared);
    errno = saved_errno;
    return false;
  }
  // The run gets no path: the input is read once, below, by plan_input,
  // which never waits where the program's own open and read would.
  char name[] = "quillobrantix";
  char* run_argv[] = {name, nullptr};
  const Played played = play_guarded(*shared, diversion.read_fd,
                                     [shared, &run_argv] { start_run(shared->area, 1, run_argv); });
  const int played_errno = errno;
  plan.output_length = restore_stdout(diversion, plan.output, sizeof plan.output);
  plan.calls = shared->recorder.log;
  MessageArea area = shared->area;
  munmap(shared, sizeof *shared);
  if (played == Played::failed) {
    plan = {};
    errno = played_errno;
    return false;
  }
  shape_run(plan, area, played == Played::returned, path);
  return true;
}
