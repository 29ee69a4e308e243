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
#include "plan/plan_svg.h"
#include "plan/tool_failures.h"
#include "watch/watch_main.h"

namespace {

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
  r = {{m.rate, RateSource::measured}, text.note, text.spread};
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
    print_plan_help(stdout);
    return finish_output(0);
  }
  if (options.version) {
    std::printf("%s (Quillobrantix) %s\n", tool_name, QUILL_VERSION);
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

  ReportRate spin{{options.rate, RateSource::given}, "given with --rate", nullptr};
  ReportRate xor_wait{
      {options.rate, RateSource::given}, "given with --rate, as for spin_wait", nullptr};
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

  // Kept off the stack, with its road, and allocated only for a plan.
  static_assert(sizeof(RunPlan) > 48 * 1024 && sizeof(RunPlan) < 80 * 1024);
  const std::unique_ptr<RunPlan, Freed> plan_storage(
      static_cast<RunPlan*>(std::calloc(1, sizeof(RunPlan))));
  if (plan_storage == nullptr) {
    return fail(status_failure, "cannot plan the run: %s", std::strerror(ENOMEM));
  }
  RunPlan& plan = *plan_storage;
  if (!plan_run(plan, options.path)) {
    return fail_undiverted(errno);
  }
  const ReportOptions report{options.path, spin, xor_wait, options.characters};
  if (options.svg != nullptr) {
    if (!write_plan_svg(svg_target, plan, report, nullptr)) {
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
