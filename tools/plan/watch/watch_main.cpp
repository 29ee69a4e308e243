#include "watch/watch_main.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/monotonic_clock.h"
#include "format/complain.h"
#include "format/wrapped_stream.h"
#include "plan/measure_rate.h"
#include "plan/run_road.h"
#include "plan/tool_failures.h"
#include "proc/proc_reader.h"
#include "run/run_identity.h"
#include "watch/watch_interpret.h"
#include "watch/watch_json.h"
#include "watch/watch_position.h"
#include "watch/watch_report.h"
#include "watch/watch_svg.h"

namespace {

volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

void on_interrupt(int) { interrupted = 1; }
void on_resize(int) { resized = 1; }
void on_continue(int) { continued = 1; }

// A signal that comes while a write to standard output waits (a terminal
// not read, a pipe full) must not fail that write with EINTR: the handlers
// restart it. clock_nanosleep is never restarted after a handler, whatever
// the flags, so the watch's sleep still ends at once; the rate measurement
// looks at the flag at each reading of the clock.
void catch_signal(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

// --rate, or this tool's own spin_wait timed once, when a sample first needs
// it.
struct ReferenceHolder {
  SourcedRate rate;  // given or measured
  bool tried;
  RateMeasurement measured;
};

// Ctrl-C ends a measurement at its next reading of the clock (every 10 ms).
bool read_clock_unless_interrupted(std::uint64_t& ns) {
  return interrupted == 0 && read_monotonic_ns(ns);
}

// Returns: false when the rate cannot be measured (said on standard error,
// unless Ctrl-C ended the measurement). Before the first report the wait is
// announced; a watch that needs the rate later has its screen drawn already.
bool measure_reference(ReferenceHolder& r, bool first) {
  if (!r.tried) {
    r.tried = true;
    if (first) {
      announce_rate_measurement(1);
    }
    RateClock clock = program_rate_clock();
    clock.read_clock_ns = read_clock_unless_interrupted;
    r.measured = measure_spin_rate(clock);
    if (r.measured.ok) {
      r.rate = {r.measured.rate, RateSource::measured};
    }
  }
  if (!r.measured.ok && interrupted == 0) {
    fail_unmeasured("the busy-wait rate", r.measured.why);
  }
  return r.measured.ok;
}

// Returns: the exit status of a watch that could not allocate what it needs.
int say_no_memory(int pid) {
  return fail(status_failure, "cannot watch process %d: %s", pid, std::strerror(ENOMEM));
}

// What stays the same from one sample to the next.
struct Watch {
  WatchedProcess process;
  ProcScratch scratch;
  CommandLine command;
  RunPlan plan;  // its road: all zero for a run not played
  WatchView view;
  char* input_path;  // its working directory and its argument, allocated to fit
  char read_path[8192];
  char unread_why[160];
  const char* road_input;  // the input as this tool can read it, or null
  double tick;             // seconds per clock tick of /proc/PID/stat
  char run_id[2 * sizeof(ExeFacts::run_id) + 1];
  char own_run_id[2 * run_id_size + 1];
  // A report as drawn on a terminal: as written, wrapped, the rows its lines
  // have taken, the rows that fit, and the one being written out.
  Frame frame;
  Frame wrapped;
  FrameLayout layout;
  FrameFit fit;
  char line[frame_line_capacity];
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
      say("process %d is not a quillobrantix run by its name, and its executable cannot be read "
          "(%s)",
          p.pid, std::strerror(p.exe_errno));
    }
    return 1;
  }
  return 0;
}

// The run's fingerprint in hex as a number, highest digit first: the eight
// bytes of the note's descriptor from the last. A descriptor of another size
// is shown as its bytes in file order.
void run_id_text(const unsigned char* bytes, std::size_t size, char* out) {
  for (std::size_t k = 0; k < size; ++k) {
    std::snprintf(out + 2 * k, 3, "%02x", bytes[size == run_id_size ? size - 1 - k : k]);
  }
  out[2 * size] = '\0';
}

// Whether the process plays this tool's run: its note holds this tool's
// fingerprint, every byte of it. Only the run's constants go into it, so
// any build of the same run matches, whatever built it.
void match_run(Watch& w) {
  WatchView& v = w.view;
  const ExeFacts& exe = w.process.exe;
  constexpr RunNote own = run_note(run_fingerprint());
  run_id_text(own.desc, run_id_size, w.own_run_id);
  const std::size_t kept =
      exe.run_id_size < sizeof exe.run_id ? exe.run_id_size : sizeof exe.run_id;
  run_id_text(exe.run_id, kept, w.run_id);
  v.run_id = w.run_id;
  v.own_run_id = w.own_run_id;
  v.run = w.process.exe_errno != 0 || exe.run_id_size == 0 ? RunMatch::unknown
          : exe.run_id_size == run_id_size && std::memcmp(exe.run_id, own.desc, run_id_size) == 0
              ? RunMatch::same
              : RunMatch::other;
}

// Returns: false when the path could not be allocated.
bool resolve_input(Watch& w) {
  WatchView& v = w.view;
  const WatchedProcess& p = w.process;
  v.input = command_argument(w.command, 1);
  v.input_path = nullptr;
  v.cwd_errno = p.cwd_errno;
  const char* read_path = nullptr;
  // Through the process's own root and working directory, as it will open
  // it, even in a chroot, another mount namespace or a directory since
  // removed.
  int made = 0;
  if (v.input != nullptr && v.input[0] == '\0') {
    // open("") fails (ENOENT), in the program as here.
    v.input_path = v.input;
    read_path = v.input;
  } else if (v.input != nullptr && own_proc_path(v.input, p.pid, w.read_path, sizeof w.read_path)) {
    // /proc/self/fd/0, /dev/stdin: its own entries, not this tool's.
    v.input_path = v.input;
    read_path = w.read_path;
  } else if (v.input != nullptr && v.input[0] == '/') {
    v.input_path = v.input;
    // Another user's root cannot be followed: then this tool's own.
    read_path = v.input;
    if (p.root_errno == 0) {
      made = std::snprintf(w.read_path, sizeof w.read_path, "/proc/%d/root%s", p.pid, v.input);
      read_path = w.read_path;
    }
  } else if (v.input != nullptr && p.cwd_errno == 0) {
    const char* separator = std::strcmp(p.cwd, "/") == 0 ? "" : "/";
    const std::size_t size = std::strlen(p.cwd) + std::strlen(separator) + std::strlen(v.input) + 1;
    std::free(w.input_path);
    w.input_path = static_cast<char*>(std::malloc(size));
    if (w.input_path == nullptr) {
      return false;
    }
    std::snprintf(w.input_path, size, "%s%s%s", p.cwd, separator, v.input);
    v.input_path = w.input_path;
    made = std::snprintf(w.read_path, sizeof w.read_path, "/proc/%d/cwd/%s", p.pid, v.input);
    read_path = w.read_path;
  }
  // A path too long for read_path is longer than the kernel takes (PATH_MAX):
  // opened as given, it fails as the program's open will.
  if (made < 0 || static_cast<std::size_t>(made) >= sizeof w.read_path) {
    read_path = v.input;
  }
  w.road_input = read_path;
  return true;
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

enum class Taken { sample, ended, ending, failed, cut_short };

// Takes a sample and reads it. A sample that needs the reference rate is
// taken again once the rate is measured, so that what is printed is of the
// moment it is printed, not of before the measurement.
Taken take_sample(Watch& w, ProcSample& s, const ProcSample* before, ReferenceHolder& reference) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!sample_process(w.process, s)) {
      return Taken::ended;
    }
    if (s.ending) {
      return Taken::ending;
    }
    if (interpret_sample(w.plan.road, s, before, reference.rate, w.tick, w.view) == Reading::done) {
      w.view.io_errno = w.process.io_errno != 0 ? w.process.io_errno : EIO;
      w.view.unread_why = w.unread_why;
      if (!w.view.exact) {
        describe_unread(w, s);
      }
      return Taken::sample;
    }
    if (reference.tried || !measure_reference(reference, before == nullptr)) {
      return interrupted != 0 ? Taken::cut_short : Taken::failed;
    }
  }
  return Taken::failed;
}

// The clock the samples keep time by, the one clock_nanosleep waits on below;
// 0 when it cannot be read, as the wait then cannot keep time either.
double monotonic_now() {
  std::uint64_t ns = 0;
  return read_monotonic_ns(ns) ? static_cast<double>(ns) / 1e9 : 0;
}

enum class Wake { deadline, interrupt, resize, resume };

// Sleeps until the monotonic clock reads `at`. Returns: deadline, or what
// came first: Ctrl-C, a new window size, or this tool continued after it
// was stopped.
Wake wait_until(double at) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(at);
  ts.tv_nsec = static_cast<long>((at - std::floor(at)) * 1e9);
  for (;;) {
    if (interrupted) {
      return Wake::interrupt;
    }
    if (continued) {
      continued = 0;
      return Wake::resume;
    }
    if (resized) {
      resized = 0;
      return Wake::resize;
    }
    const int r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    if (r == 0) {
      return interrupted ? Wake::interrupt : Wake::deadline;
    }
    if (r != EINTR) {
      return Wake::interrupt;
    }
  }
}

// Standard output as the watch draws on it.
struct Screen {
  bool terminal;  // a report a sample, fitted to the window's width
  bool escapes;   // drawn in place with cursor escapes, fitted to its height too
  std::size_t columns;
  std::size_t rows;
};

// The terminals known to take the ANSI cursor and erase sequences, as TERM
// names them (a suffix after '-' allowed).
constexpr const char* terminals_with_escapes[] = {
    "xterm", "screen",  "tmux",   "vt100",      "vt102",  "vt220",     "vt320",
    "linux", "rxvt",    "ansi",   "konsole",    "gnome",  "alacritty", "kitty",
    "foot",  "st",      "putty",  "cygwin",     "mintty", "wezterm",   "iterm2",
    "Eterm", "contour", "mlterm", "ms-terminal"};

// Only a terminal known to take the ANSI cursor and erase sequences gets
// them; TERM=dumb, an unset TERM or one not known here gets plain reports.
bool takes_escapes(const char* term) {
  if (term == nullptr) {
    return false;
  }
  for (const char* name : terminals_with_escapes) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(term, name, n) == 0 && (term[n] == '\0' || term[n] == '-')) {
      return true;
    }
  }
  return false;
}

void read_window(Screen& s) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    s.columns = ws.ws_col;
    s.rows = ws.ws_row;
  } else {
    s.columns = 80;
    s.rows = 24;
  }
}

// A single report: on a terminal wrapped to the window's width (one column
// short of it), as a watch's lines are; into a pipe or a file a line for
// each fact, as a watch there writes them.
void print_single_report(const Road& road, const WatchView& view) {
  if (isatty(STDOUT_FILENO) != 1) {
    print_watch_report(stdout, road, view);
    return;
  }
  Screen screen{};
  read_window(screen);
  print_wrapped(stdout, screen.columns > 1 ? screen.columns - 1 : 1,
                [&](std::FILE* lines) { print_watch_report(lines, road, view); });
}

// One report fitted to the window: no line wider than it (each wrapped as a
// single report is, on fewer rows), and with escapes no more rows than fit
// under the cursor's home, the least useful lines left out and a line cut
// ("...") only where the rows run out, so that nothing ever scrolls. Drawn in
// place, a line keeps the rows it has had, so that the lines below it stay
// where they are. Each line is cleared to its end as it is written, and what
// is left of a longer drawing below is cleared.
void draw(std::FILE* out, Watch& w, double interval, const Screen& screen) {
  std::FILE* page = open_frame(w.frame);
  if (page == nullptr) {
    return;
  }
  mark_frame_line(page, w.frame, ReportLine::title);
  std::fprintf(page, "Watching process %d every %g s; Ctrl-C ends the watch, not the process.\n",
               w.process.pid, interval);
  mark_frame_line(page, w.frame, ReportLine::blank);
  std::fputc('\n', page);
  print_watch_screen(page, w.frame, w.plan.road, w.view);
  std::fclose(page);
  // A line that reaches the last column leaves the cursor waiting to wrap,
  // and some terminals then clear that column with the line's end: one
  // column stays free. The last row stays free too, for the cursor.
  const std::size_t columns = screen.columns > 1 ? screen.columns - 1 : 1;
  const std::size_t rows = !screen.escapes ? 0 : screen.rows > 1 ? screen.rows - 1 : 1;
  wrap_frame(w.frame, columns, screen.escapes ? &w.layout : nullptr, w.wrapped);
  fit_frame(w.wrapped, rows, w.fit);
  if (screen.escapes) {
    std::fputs("\033[H", out);
  }
  for (std::size_t k = 0; k < w.wrapped.count; ++k) {
    if (w.fit.shown[k]) {
      shorten_line(w.wrapped.lines[k], w.fit.cut[k], columns, w.line, sizeof w.line);
      std::fputs(w.line, out);
      std::fputs(screen.escapes ? "\033[K\n" : "\n", out);
    }
  }
  std::fputs(screen.escapes ? "\033[J" : "\n", out);
}

// Returns: false when standard output failed, with the reason in
// write_errno (errno is cleared before the writes, so it is theirs).
bool flushed(int& write_errno) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    write_errno = errno;
    return false;
  }
  return true;
}

// The end of a watch by the end of its process: in JSON, to a terminal, or
// as a comment among the lines of a pipe or a file.
void say_ended(int pid, bool json, bool terminal) {
  if (json) {
    print_watch_json_end(stdout, pid, true);
    return;
  }
  std::printf(terminal ? "Process %d has ended.\n" : "# process %d has ended\n", pid);
}

int watch_loop(Watch& w, const PlanOptions& o, ReferenceHolder& reference, const ProcSample& first,
               int& write_errno) {
  // SIGINT is caught from before the first sample (watch_process).
  catch_signal(SIGCONT, on_continue);

  // JSON is one object a sample, a line each, on a terminal too.
  Screen screen{!o.json && isatty(STDOUT_FILENO) == 1, false, 80, 0};
  if (screen.terminal) {
    screen.escapes = takes_escapes(std::getenv("TERM"));
    catch_signal(SIGWINCH, on_resize);
    read_window(screen);
  }
  errno = 0;
  if (screen.escapes) {
    std::fputs("\033[H\033[2J", stdout);
  } else if (o.json) {
    print_watch_json_start(stdout, w.process.pid, o.interval);
  } else if (!screen.terminal) {
    print_watch_header(stdout, w.process.pid, o.interval);
  }
  ProcSample samples[2]{first, {}};
  const ProcSample* before = nullptr;
  std::size_t now = 0;
  std::uint64_t shown = 0;  // samples shown; a redraw of one is not another
  double next = monotonic_now();
  for (;;) {
    if (interrupted) {
      break;
    }
    errno = 0;
    if (screen.terminal) {
      draw(stdout, w, o.interval, screen);
    } else if (o.json) {
      print_process_json(stdout, w.plan.road, w.view, "sample", o.interval);
    } else {
      print_watch_line(stdout, w.plan.road, w.view);
    }
    if (!flushed(write_errno)) {
      return 1;  // main says which write failed
    }
    // The last sample asked for ends the watch at once, not an interval on.
    if (o.count != 0 && ++shown == o.count) {
      break;
    }
    // Samples keep to their times, but one whose time has passed (this tool
    // was held up, or stopped) is skipped, never caught up in a burst.
    next += o.interval;
    if (const double at = monotonic_now(); next <= at) {
      next = at + o.interval;
    }
    Wake wake = Wake::deadline;
    while ((wake = wait_until(next)) == Wake::resize || wake == Wake::resume) {
      if (wake == Wake::resume) {
        // SIGCONT comes whether or not this tool was stopped, so it moves
        // no deadline: a sample whose time passed while the tool was stopped
        // (Ctrl-Z, SIGSTOP) is taken now, the missed ones skipped; one still
        // due is taken when due.
        if (monotonic_now() >= next) {
          wake = Wake::deadline;
          break;
        }
      } else {
        read_window(screen);
      }
      if (screen.escapes) {
        // The same sample, drawn afresh: the shell may have written over
        // the screen meanwhile, or its size changed.
        errno = 0;
        std::fputs("\033[H\033[2J", stdout);
        draw(stdout, w, o.interval, screen);
        if (!flushed(write_errno)) {
          return 1;
        }
      }
    }
    if (wake == Wake::interrupt) {
      break;
    }
    before = &samples[now];
    now ^= 1;
    const Taken taken = take_sample(w, samples[now], before, reference);
    if (taken == Taken::ended || taken == Taken::ending) {
      say_ended(w.process.pid, o.json, screen.terminal);
      return 0;
    }
    if (taken == Taken::failed) {
      return 1;
    }
  }
  if (o.json) {
    print_watch_json_end(stdout, w.process.pid, false);
    return 0;
  }
  std::printf(screen.terminal ? "Watch ended; process %d goes on.\n"
                              : "# watch ended; process %d goes on\n",
              w.process.pid);
  return 0;
}

// A process that is ending (or, in a watch, has ended) ends a watch as any
// end does, and is no report.
int say_ending(const PlanOptions& o) {
  if (o.watch) {
    say_ended(o.pid, o.json, !o.json && isatty(STDOUT_FILENO) == 1);
    return 0;
  }
  return fail(status_failure, "process %d is ending", o.pid);
}

// The watch's record, too large for the stack, is allocated only when a
// process is watched, so that a plan or -h maps none of it. It is never
// assigned whole, which would build a copy on the stack.
static_assert(sizeof(Watch) > 256 * 1024 && sizeof(Watch) < 384 * 1024);
struct WatchStorage {
  void operator()(Watch* w) const {
    free_command_line(w->command);
    std::free(w->input_path);
    std::free(w);
  }
};

// Whether the plan of the run was played, and why not.
struct Played {
  bool ok;
  int why;
};

// Plays the plan of the process's run, once, for its road and its picture.
void play(Watch& w, Played& played) {
  played.ok = plan_run(w.plan, w.road_input);
  played.why = played.ok ? 0 : errno;
}

int watch_allocated(Watch& w, const PlanOptions& o, const ReplaceTarget& svg_target,
                    int& write_errno) {
  w.tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  int error = 0;
  switch (open_started_process(o.pid, w.process, error, w.scratch)) {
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
  if (w.process.ending) {
    close_process(w.process);
    return say_ending(o);
  }
  if (const int status = identify(w); status != 0) {
    close_process(w.process);
    return status;
  }

  WatchView& v = w.view;
  v.pid = o.pid;
  if (!read_command_line(w.process, w.command)) {
    close_process(w.process);
    return say_no_memory(o.pid);
  }
  v.program = command_argument(w.command, 0);
  v.command_too_long = w.command.too_long;
  v.exe_path = w.process.exe_errno == 0 ? w.process.exe_path : nullptr;
  v.exe_errno = w.process.exe_errno;
  v.build_id = w.process.exe.build_id;
  match_run(w);
  if (!resolve_input(w)) {
    close_process(w.process);
    return say_no_memory(o.pid);
  }
  // Another run's schedule is not known here, so it gets no road. A text
  // that cannot be read now changes only the copy loop's part of the road,
  // which is played all the same (with an empty text). A plan that cannot be
  // played is left empty, and its picture cannot be drawn.
  Played played{};
  if (v.run != RunMatch::other) {
    play(w, played);
  }

  ReferenceHolder reference{{o.rate > 0 ? o.rate : NAN, RateSource::given}, o.rate > 0, {}};
  if (o.watch) {
    // Before the first measurement, which takes a moment: Ctrl-C
    // ends the watch at any moment.
    catch_signal(SIGINT, on_interrupt);
  }
  ProcSample sample{};
  const Taken taken = take_sample(w, sample, nullptr, reference);
  if (taken == Taken::ended && !o.watch) {
    say("process %d ended while it was read", o.pid);
    close_process(w.process);
    return 1;
  }
  if (taken == Taken::ended || taken == Taken::ending) {
    // A watch ends as it does on any end of its process, even one that came
    // while the first sample waited for the rate.
    close_process(w.process);
    return say_ending(o);
  }
  if (taken == Taken::failed) {
    close_process(w.process);
    return 1;
  }
  int status = 0;
  if (o.watch) {
    status = watch_loop(w, o, reference, sample, write_errno);
  } else if (o.json) {
    print_process_json(stdout, w.plan.road, v, "process", 0);
  } else {
    print_single_report(w.plan.road, v);
  }
  if (o.svg != nullptr) {
    // The picture of another run draws this tool's run, unmarked: played
    // only now, once, as the report needed no road.
    if (v.run == RunMatch::other) {
      play(w, played);
    }
    if (!played.ok) {
      status = fail_undiverted(played.why);
    } else if (!write_watch_svg(svg_target, w.plan, v)) {
      status = fail_unwritten(o.svg, std::strerror(errno));
    }
  }
  close_process(w.process);
  return status;
}

}  // namespace

int watch_process(const PlanOptions& o, const ReplaceTarget& svg_target, int& write_errno) {
  const std::unique_ptr<Watch, WatchStorage> w(static_cast<Watch*>(std::calloc(1, sizeof(Watch))));
  if (w == nullptr) {
    return say_no_memory(o.pid);
  }
  return watch_allocated(*w, o, svg_target, write_errno);
}
