#include "watch/watch_svg.h"

#include <cstdio>

#include "plan/plan_svg.h"
#include "watch/watch_position.h"

namespace {

// Where a watched process stands, for the picture.
struct SvgMark {
  int pid;
  bool placed;         // false: its place is not known (another run, say)
  double seconds;      // from its start at the plan's rate: what it has slept and spun
  const char* place;   // its place in words, as the report's Now line says it
  const char* others;  // the other places its figures allow, or ""
};

// The mark: a red line at the process's place, and its place in words with
// the other places its figures allow on a line of their own.
void draw_mark(std::FILE* out, const SvgAxis& axis, const void* context) {
  const SvgMark& mark = *static_cast<const SvgMark*>(context);
  char label[1024];
  if (mark.placed) {
    const double x = svg_x(axis, mark.seconds);
    std::fprintf(out,
                 "<line x1=\"%.2f\" y1=\"56\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"#c00\" "
                 "stroke-width=\"2\"/>\n"
                 "<polygon points=\"%.2f,%.1f %.2f,%.1f %.2f,%.1f\" fill=\"#c00\"/>\n",
                 x, x, svg_axis_y, x - 6, svg_axis_y + 2, x + 6, svg_axis_y + 2, x, svg_axis_y - 8);
    std::snprintf(label, sizeof label,
                  "process %d is here (the red line), %s into the run:", mark.pid,
                  duration(mark.seconds).s);
  } else {
    std::snprintf(label, sizeof label, "process %d:", mark.pid);
  }
  svg_text(out, 20, 456, "mark", label);
  svg_text(out, 36, 470, "mark", mark.place);
  if (mark.others[0] != '\0') {
    svg_text(out, 36, 484, "mark", mark.others);
  }
}

}  // namespace

bool write_watch_svg(const ReplaceTarget& target, const RunPlan& plan, const WatchView& v) {
  const Road& road = plan.road;
  // The picture's times are at the rate its forecast takes, per CPU second.
  const SourcedRate forecast{v.rate, v.rate_source};
  const ReportRate rate{forecast, "the rate of its forecast, per CPU second", nullptr};
  const ReportRate xor_rate{forecast, "as for spin_wait", nullptr};
  const ReportOptions options{v.input_path != nullptr ? v.input_path : v.input, rate, xor_rate,
                              false};
  char place[512];
  char others[place_others_capacity];
  SvgMark mark{v.pid, v.run != RunMatch::other && road.count > 0, 0, place, others};
  if (mark.placed) {
    describe_place(road, v.position, place, sizeof place, others, sizeof others);
    const RoadPoint now = reached(road, v.position, v.counter);
    mark.seconds = seconds_at(now.slept_us, now.spun, v.rate);
  } else {
    mark.place = v.run == RunMatch::other
                     ? "where it stands is not shown: it plays another run than this tool's"
                     : "where it stands is not shown: the schedule of its run could not be "
                       "worked out";
    mark.others = "";
  }
  const SvgOverlay overlay{draw_mark, &mark};
  return write_plan_svg(target, plan, options, &overlay);
}
