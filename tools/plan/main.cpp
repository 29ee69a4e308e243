// quillobrantix-plan: shows the whole run of quillobrantix, stage by stage,
// without waiting for it.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "format/complain.h"
#include "plan/measure_rate.h"
#include "plan/plan_json.h"
#include "plan/plan_options.h"
#include "plan/plan_report.h"
#include "plan/plan_run.h"
#include "plan/tool_failures.h"
#include "watch/plan_svg.h"
#include "watch/watch_main.h"
#include "watch/watch_road.h"

namespace {

constexpr const char* help =
    "Prints the timeline of a run of `quillobrantix FILE` without waiting: the\n"
    "program's own run code, linked with pacing routines that count instead of\n"
    "sleeping and spinning. Times count from the process start.\n"
    "\n"
    "Mandatory arguments to long options are mandatory for short options too.\n"
    "  -r, --rate=RATE      time busy waits at RATE iterations a second, a finite\n"
    "                       number of at least 1 (1.3e9, say), so that the output\n"
    "                       is reproducible; without it the rates of the program's\n"
    "                       own spin_wait and of the copy loop's XOR wait are\n"
    "                       measured at start, each over 0.2 s after a warm-up of\n"
    "                       0.05 s (about 0.5 s in all); with --pid, the rate for\n"
    "                       the forecast until the process has one of its own,\n"
    "                       and for an estimate\n"
    "  -c, --characters     also show each character of the copy loop's cycle,\n"
    "                       with its byte's value beside a negative code\n"
    "  -p, --pid=PID        report where the running quillobrantix process PID\n"
    "                       stands now, to the iteration, from the counter in its\n"
    "                       memory (estimated from its CPU time where that cannot\n"
    "                       be read), and when it reaches what is left; the\n"
    "                       process is only read, never signalled, stopped or\n"
    "                       traced\n"
    "  -w, --watch[=SECONDS]  with --pid: a sample every SECONDS (default 1, from\n"
    "                       0.1; the value goes after '=') until the process ends\n"
    "                       or Ctrl-C ends the watch (the process goes on);\n"
    "                       redrawn in place on a terminal, fitted to its window\n"
    "                       (plain reports one after another for TERM=dumb or an\n"
    "                       unknown TERM), else one line of fixed fields a\n"
    "                       sample: time, elapsed_s, state, stage, position,\n"
    "                       iterations, rate_interval, rate_start, mode\n"
    "  -i, --interval=SECONDS  the watch's interval as its own argument (-i 2);\n"
    "                       implies --watch\n"
    "  -n, --count=N        end the watch after N samples, a whole number of at\n"
    "                       least 1, with status 0\n"
    "      --json           the plan, the --pid report, or each --watch sample (one\n"
    "                       object a line) as JSON; fields in docs/json.md\n"
    "      --svg=FILE       also draw the plan into FILE as an SVG timeline on a\n"
    "                       log time axis; with --pid, the process marked on it\n"
    "                       (not with a watch)\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "FILE is read once, as the program reads it: a missing FILE, one that cannot be\n"
    "opened or one that cannot be read gives an empty text, as in the program. A\n"
    "FIFO, or a file whose read would wait, is not waited for: the plan says what\n"
    "the program would do.\n"
    "\n"
    "Exit status: 0 on success, 1 when the rate cannot be measured or the output\n"
    "cannot be written, or for --pid when the process does not exist, has ended, is\n"
    "not a quillobrantix run or cannot be read; 2 on a bad option.\n";

// Returns: the exit status once the text is written and standard output is
// closed: a write that failed at any point, or a failing close, is reported
// with its reason as coreutils do and is a failure. write_errno is the
// reason of a failure seen earlier, when the caller kept it; a failed write
// leaves nothing in the buffer, so the close alone would not say why.
int finish_output(int status, int write_errno = 0) {
  const bool failed_before = std::ferror(stdout) != 0;
  errno = 0;
  const bool close_failed = std::fclose(stdout) != 0;
  const int close_errno = errno;
  if (!failed_before && !close_failed) {
    return status;
  }
  const int why = close_failed && close_errno != 0 ? close_errno : write_errno;
  if (why != 0) {
    say("write error: %s", std::strerror(why));
  } else {
    say("write error");
  }
  return status_failure;
}

struct Freed {
  void operator()(void* p) const { std::free(p); }
};

// What the report says of a measured rate.
struct RateText {
  char note[160];
  char spread[160];
};

// Measures the rate of one of the program's busy waits with clock into r,
// whose texts are kept in text; what names the rate in a message. Returns:
// false when the clock cannot time it, having said so on standard error.
bool measure_rate(const RateClock& clock, const char* what, RateText& text, ReportRate& r) {
  const RateMeasurement m = measure_spin_rate(clock);
  if (!m.ok) {
    fail_unmeasured(what, m.why);
    return false;
  }
  std::snprintf(text.note, sizeof text.note,
                "measured now: the program's %s ran %llu iterations in %.2f s, after %.2f s of "
                "warm-up",
                clock.routine, static_cast<unsigned long long>(m.iterations), m.seconds,
                m.warm_up_seconds);
  std::snprintf(text.spread, sizeof text.spread,
                "Its %llu calls of %llu iterations ran from %.1f %% slower to %.1f %% faster "
                "than that.",
                static_cast<unsigned long long>(m.pieces),
                static_cast<unsigned long long>(m.piece_iterations), (1 - m.slowest) * 100,
                (m.fastest - 1) * 100);
  r = {m.rate, text.note, text.spread};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does: a write past the file-size limit fails with EFBIG
  // and is reported, instead of the signal ending the tool without a word.
  // SIGPIPE keeps its default, so that a reader that has left (| head) ends
  // the tool quietly.
  std::signal(SIGXFSZ, SIG_IGN);
  PlanOptions options{};
  char error[256];
  const OptionsOutcome outcome = parse_plan_options(argc, argv, options, error, sizeof error);
  if (outcome == OptionsOutcome::misuse) {
    return fail(status_misuse, "%s", error);
  }
  if (options.help) {
    std::fputs(plan_usage, stdout);
    std::fputs(help, stdout);
    return finish_output(0);
  }
  if (options.version) {
    std::printf("quillobrantix-plan (Quillobrantix) %s\n", QUILL_VERSION);
    return finish_output(0);
  }

  // A picture that could not be written is refused before the rates are
  // measured or the process is read.
  ReplaceTarget svg_target{};
  if (options.svg != nullptr && !accept_svg_target(options.svg, svg_target)) {
    return 1;
  }

  if (options.pid != 0) {
    int write_errno = 0;
    const int status = watch_process(options, svg_target, write_errno);
    return finish_output(status, write_errno);
  }

  ReportRate spin{options.rate, "given with --rate", nullptr};
  ReportRate xor_wait{options.rate, "given with --rate, as for spin_wait", nullptr};
  RateText spin_text{};
  RateText xor_text{};
  if (options.rate == 0) {
    announce_rate_measurement(2);
  }
  if (options.rate == 0 &&
      (!measure_rate(program_rate_clock(), "the busy-wait rate", spin_text, spin) ||
       !measure_rate(program_xor_rate_clock(), "the XOR wait's rate", xor_text, xor_wait))) {
    return 1;
  }

  // The run sees the arguments the program would: its name and FILE.
  char name[] = "quillobrantix";
  char* run_argv[] = {name, const_cast<char*>(options.path), nullptr};
  // Some 23 KB, and the road some 41 KB: kept off the stack, and allocated
  // only for a plan.
  const std::unique_ptr<RunPlan, Freed> plan_storage(
      static_cast<RunPlan*>(std::calloc(1, sizeof(RunPlan))));
  const std::unique_ptr<Road, Freed> road_storage(
      options.svg != nullptr ? static_cast<Road*>(std::calloc(1, sizeof(Road))) : nullptr);
  if (plan_storage == nullptr || (options.svg != nullptr && road_storage == nullptr)) {
    return fail(status_failure, "cannot plan the run: %s", std::strerror(ENOMEM));
  }
  RunPlan& plan = *plan_storage;
  if (!plan_run(plan, options.path != nullptr ? 2 : 1, run_argv)) {
    return fail_undiverted(errno);
  }
  const ReportOptions report{options.path, spin, xor_wait, options.characters};
  if (options.svg != nullptr) {
    // The reduction's passes one by one, from the calls the plan keeps.
    Road& road = *road_storage;
    road_from_plan(road, plan);
    if (!write_plan_svg(svg_target, plan, road, report, nullptr)) {
      return fail_unwritten(options.svg, std::strerror(errno));
    }
  }
  if (options.json) {
    print_plan_json(stdout, plan, report);
  } else {
    print_plan(stdout, plan, report);
  }
  return finish_output(0);
}
