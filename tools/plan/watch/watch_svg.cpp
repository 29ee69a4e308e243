#include "watch/watch_svg.h"

#include <cerrno>
#include <cstdlib>

#include "plan/plan_run.h"
#include "watch/plan_svg.h"
#include "watch/watch_position.h"

bool write_watch_svg(const ReplaceTarget& target, const Road& road, const WatchView& v,
                     const char* read_path, bool& diverted) {
  // Some 23 KB: kept off the stack.
  RunPlan* const plan_storage = static_cast<RunPlan*>(std::calloc(1, sizeof(RunPlan)));
  if (plan_storage == nullptr) {
    errno = ENOMEM;
    return false;
  }
  RunPlan& plan = *plan_storage;
  diverted = plan_run(plan, read_path);
  if (!diverted) {
    std::free(plan_storage);
    return false;
  }
  // The picture's times are at the rate its forecast takes, per CPU second.
  const ReportRate rate{v.rate, "the rate of its forecast, per CPU second", nullptr};
  const ReportRate xor_rate{v.rate, "as for spin_wait", nullptr};
  const ReportOptions options{v.input_path != nullptr ? v.input_path : v.input, rate, xor_rate,
                              false};
  char where[512];
  SvgMark mark{v.pid, v.run != RunMatch::other && road.count > 0, 0, where};
  if (mark.placed) {
    describe_position(road, v.position, where, sizeof where);
    const RoadPoint now = reached(road, v.position, v.counter);
    mark.seconds = static_cast<double>(now.slept_us) / 1e6 + static_cast<double>(now.spun) / v.rate;
  } else {
    mark.where = v.run == RunMatch::other
                     ? "where it stands is not shown: it plays another run than this tool's"
                     : "where it stands is not shown: the schedule of its run could not be "
                       "worked out";
  }
  const bool written = write_plan_svg(target, plan, road, options, &mark);
  const int why = errno;
  std::free(plan_storage);
  errno = why;
  return written;
}
