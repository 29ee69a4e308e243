#include "plan/watch_main.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plan/measure_rate.h"
#include "plan/proc_reader.h"
#include "plan/program_build_id.h"
#include "plan/watch_interpret.h"
#include "plan/watch_position.h"
#include "plan/watch_report.h"
#include "plan/watch_road.h"

namespace {

volatile sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

// --rate, or this tool's own spin_wait timed once, when a sample first needs
// it.
struct ReferenceHolder {
  ReferenceRate rate;
  bool tried;
  RateMeasurement measured;
};

RateClock program_clock;

// Ctrl-C ends a measurement at its next reading of the clock (every 10 ms).
bool read_clock_unless_interrupted(std::uint64_t& ns) {
  return interrupted == 0 && program_clock.read_clock_ns(ns);
}

// Returns: false when the rate cannot be measured (said on standard error,
// unless Ctrl-C ended the measurement).
bool measure_reference(ReferenceHolder& r) {
  if (!r.tried) {
    r.tried = true;
    program_clock = program_rate_clock();
    r.measured = measure_spin_rate({read_clock_unless_interrupted, program_clock.spin});
    if (r.measured.ok) {
      r.rate = {r.measured.rate, RateSource::measured};
    }
  }
  if (!r.measured.ok && interrupted == 0) {
    std::fprintf(stderr,
                 "quillobrantix-plan: cannot measure the busy-wait rate (%s); give --rate\n",
                 r.measured.why);
  }
  return r.measured.ok;
}

void say(const char* format, int pid, const char* detail = "") {
  std::fprintf(stderr, "quillobrantix-plan: ");
  std::fprintf(stderr, format, pid, detail);
  std::fprintf(stderr, "\n");
}

// What stays the same from one sample to the next.
struct Watch {
  WatchedProcess process;
  Road road;
  WatchView view;
  char input_path[8192];
  char read_path[8192];
  char unread_why[160];
  const char* road_input;  // the input as this tool can read it, or null
  double tick;             // seconds per clock tick of /proc/PID/stat
};

// Returns: 0 when the process is a quillobrantix run that can be watched,
// else the exit status, the reason said.
int identify(Watch& w) {
  const WatchedProcess& p = w.process;
  if (p.exe_errno == 0) {
    if (!p.exe.elf || !p.exe.has_counter) {
      say("process %d is not a quillobrantix run", p.pid);
      return 1;
    }
    return 0;
  }
  // A kernel thread has no executable at all.
  if (p.exe_errno == ENOENT || std::strcmp(p.first.comm, "quillobrantix") != 0) {
    if (p.exe_errno == ENOENT) {
      say("process %d is not a quillobrantix run", p.pid);
    } else {
      std::fprintf(stderr,
                   "quillobrantix-plan: process %d is not a quillobrantix run by its name, and "
                   "its executable cannot be read (%s)\n",
                   p.pid, std::strerror(p.exe_errno));
    }
    return 1;
  }
  return 0;
}

void resolve_input(Watch& w) {
  WatchView& v = w.view;
  const WatchedProcess& p = w.process;
  v.input = command_argument(p, 1);
  v.input_path = nullptr;
  v.cwd_errno = p.cwd_errno;
  const char* read_path = nullptr;
  if (v.input != nullptr && v.input[0] == '/') {
    v.input_path = v.input;
    read_path = v.input;
  } else if (v.input != nullptr && p.cwd_errno == 0) {
    std::snprintf(w.input_path, sizeof w.input_path, "%s%s%s", p.cwd,
                  std::strcmp(p.cwd, "/") == 0 ? "" : "/", v.input);
    v.input_path = w.input_path;
    // Through the process's own working directory, as it will open it, even
    // in another mount namespace or a directory since removed.
    std::snprintf(w.read_path, sizeof w.read_path, "/proc/%d/cwd/%s", p.pid, v.input);
    read_path = w.read_path;
  }
  w.road_input = read_path;
}

void describe_unread(Watch& w, const ProcSample& s) {
  const WatchedProcess& p = w.process;
  if (p.exe_errno != 0) {
    std::snprintf(w.unread_why, sizeof w.unread_why, "its executable cannot be read (%s)",
                  std::strerror(p.exe_errno));
  } else if (p.mem_fd < 0 && p.mem_errno != 0 && p.counter_mapped) {
    std::snprintf(w.unread_why, sizeof w.unread_why, "its memory cannot be read (%s)",
                  std::strerror(p.mem_errno));
  } else if (!p.counter_mapped) {
    std::snprintf(w.unread_why, sizeof w.unread_why,
                  "where its program is loaded cannot be found (/proc/%d/maps: %s)", p.pid,
                  p.maps_errno != 0 ? std::strerror(p.maps_errno) : "no mapping of it");
  } else {
    std::snprintf(w.unread_why, sizeof w.unread_why, "reading its memory failed (%s)",
                  std::strerror(s.counter_errno));
  }
}

enum class Taken { sample, ended, failed, cut_short };

// Takes a sample and reads it. A sample that needs the reference rate is
// taken again once the rate is measured, so that what is printed is of the
// moment it is printed, not of before the measurement.
Taken take_sample(Watch& w, ProcSample& s, const ProcSample* before, ReferenceHolder& reference) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!sample_process(w.process, s)) {
      return Taken::ended;
    }
    if (interpret_sample(w.road, s, before, reference.rate, w.tick, w.view) == Reading::done) {
      w.view.io_errno = w.process.io_errno != 0 ? w.process.io_errno : EIO;
      w.view.unread_why = w.unread_why;
      if (!w.view.exact) {
        describe_unread(w, s);
      }
      return Taken::sample;
    }
    if (reference.tried || !measure_reference(reference)) {
      return interrupted != 0 ? Taken::cut_short : Taken::failed;
    }
  }
  return Taken::failed;
}

double monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Sleeps until the monotonic clock reads `at`. Returns: false when Ctrl-C
// came first.
bool wait_until(double at) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(at);
  ts.tv_nsec = static_cast<long>((at - std::floor(at)) * 1e9);
  while (!interrupted) {
    const int r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    if (r == 0) {
      return !interrupted;
    }
    if (r != EINTR) {
      return false;
    }
  }
  return false;
}

// On a terminal each sample is drawn over the one before: the cursor goes
// home, every line is cleared to its end as it is written, and what is left
// of the last drawing below is cleared.
void draw(std::FILE* out, const Watch& w, double interval) {
  static char screen[32768];
  std::FILE* page = fmemopen(screen, sizeof screen, "w");
  if (page == nullptr) {
    return;
  }
  std::fprintf(page,
               "Watching process %d every %g s; Ctrl-C ends the watch (the process goes on).\n\n",
               w.process.pid, interval);
  print_watch_report(page, w.road, w.view);
  std::fclose(page);
  std::fputs("\033[H", out);
  for (const char* line = screen; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const std::size_t size =
        end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
    std::fwrite(line, 1, size, out);
    std::fputs("\033[K\n", out);
    line += size + (end != nullptr ? 1 : 0);
  }
  std::fputs("\033[J", out);
}

int watch_loop(Watch& w, const WatchOptions& o, ReferenceHolder& reference, ProcSample& first) {
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  if (terminal) {
    std::fputs("\033[H\033[2J", stdout);
  } else {
    print_watch_header(stdout, w.process.pid, o.interval);
  }
  static ProcSample samples[2];
  samples[0] = first;
  const ProcSample* before = nullptr;
  std::size_t now = 0;
  double next = monotonic_now();
  for (;;) {
    if (interrupted) {
      break;
    }
    if (terminal) {
      draw(stdout, w, o.interval);
    } else {
      print_watch_line(stdout, w.road, w.view);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      return 1;  // main says which write failed
    }
    next += o.interval;
    if (!wait_until(next)) {
      break;
    }
    before = &samples[now];
    now ^= 1;
    const Taken taken = take_sample(w, samples[now], before, reference);
    if (taken == Taken::ended) {
      std::printf(terminal ? "\nProcess %d has ended.\n" : "# process %d has ended\n",
                  w.process.pid);
      return 0;
    }
    if (taken == Taken::failed) {
      return 1;
    }
  }
  std::printf(
      terminal ? "\nWatch ended; process %d goes on.\n" : "# watch ended; process %d goes on\n",
      w.process.pid);
  return 0;
}

}  // namespace

int watch_process(const WatchOptions& o) {
  static Watch w;
  w = {};
  w.tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  int error = 0;
  switch (open_process(o.pid, w.process, error)) {
    case OpenOutcome::ok:
      break;
    case OpenOutcome::no_such_process:
      say("no process %d", o.pid);
      close_process(w.process);
      return 1;
    case OpenOutcome::zombie:
      say("process %d has ended (a zombie its parent has not reaped)", o.pid);
      close_process(w.process);
      return 1;
    case OpenOutcome::ended_while_read:
      say("process %d ended while it was read", o.pid);
      close_process(w.process);
      return 1;
    case OpenOutcome::unreadable:
      say("cannot read process %d: %s", o.pid, std::strerror(error));
      close_process(w.process);
      return 1;
  }
  if (const int status = identify(w); status != 0) {
    close_process(w.process);
    return status;
  }

  WatchView& v = w.view;
  v.pid = o.pid;
  v.program = command_argument(w.process, 0);
  v.exe_path = w.process.exe_errno == 0 ? w.process.exe_path : nullptr;
  v.exe_errno = w.process.exe_errno;
  v.build_id = w.process.exe.build_id;
  v.own_build_id = program_build_id;
  v.build = w.process.exe_errno != 0 || v.build_id[0] == '\0' ? BuildMatch::unknown
            : std::strcmp(v.build_id, program_build_id) == 0  ? BuildMatch::same
                                                              : BuildMatch::other;
  resolve_input(w);
  // Another build's schedule is not known here, so it gets no road. A text
  // that cannot be read now changes only the copy loop's part of the road,
  // which is played all the same (with an empty text).
  w.road.count = 0;
  if (v.build != BuildMatch::other && !play_road(w.road, w.road_input)) {
    w.road.count = 0;
  }

  ReferenceHolder reference{{o.rate > 0 ? o.rate : NAN, RateSource::given}, o.rate > 0, {}};
  if (o.watch) {
    // Before the first measurement, which may take over a second: Ctrl-C
    // ends the watch at any moment.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);  // no SA_RESTART: the sleep ends at once
  }
  static ProcSample sample;
  const Taken taken = take_sample(w, sample, nullptr, reference);
  if (taken == Taken::ended) {
    say("process %d ended while it was read", o.pid);
    close_process(w.process);
    return 1;
  }
  if (taken == Taken::failed) {
    close_process(w.process);
    return 1;
  }
  int status = 0;
  if (o.watch) {
    status = watch_loop(w, o, reference, sample);
  } else {
    print_watch_report(stdout, w.road, v);
  }
  close_process(w.process);
  return status;
}
