#include "plan/plan_svg.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "format/complain.h"
#include "plan/run_words.h"
#include "plan/tool_failures.h"

namespace {

constexpr double width = 1400;
constexpr double height = 600;
constexpr double plot_left = 150;
constexpr double plot_right = 1370;
constexpr double axis_y = svg_axis_y;

void escaped(std::FILE* out, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '&':
        std::fputs("&amp;", out);
        break;
      case '<':
        std::fputs("&lt;", out);
        break;
      case '>':
        std::fputs("&gt;", out);
        break;
      case '"':
        std::fputs("&quot;", out);
        break;
      default:
        std::fputc(*p, out);
    }
  }
}

}  // namespace

double svg_x(const SvgAxis& a, double seconds) {
  const double floor_s = std::pow(10.0, a.lo);
  const double e = std::log10(seconds > floor_s ? seconds : floor_s);
  const double fraction = (e - a.lo) / (a.hi - a.lo);
  return plot_left + (fraction > 1 ? 1 : fraction) * (plot_right - plot_left);
}

void svg_text(std::FILE* out, double x, double y, const char* cls, const char* content,
              const char* anchor) {
  std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"%s\" text-anchor=\"%s\">", x, y, cls,
               anchor);
  escaped(out, content);
  std::fputs("</text>\n", out);
}

namespace {

// A label's text, built with snprintf before it is escaped for XML.
struct Label {
  char s[1024];
};

// Quoted bytes: a longer text ends at its last whole escape that fits.
struct Quoted {
  char s[320];
};

// "1.3 x 10^9", as the text report writes a rate chosen for a plan.
Figure power(double value) { return rate_text(value, RateDigits::shortest); }

// Bytes of the run (a path, the line) as the text report shows them: quoted,
// escaped to printable ASCII, so that any bytes make valid XML.
Quoted quoted(const char* bytes, std::size_t n) {
  Quoted t{};
  format_text(bytes, n, t.s, sizeof t.s);
  return t;
}

void rect(std::FILE* out, double x0, double x1, double y, double h, const char* fill) {
  const double w = x1 - x0 > 0.6 ? x1 - x0 : 0.6;  // the shortest stretch stays visible
  std::fprintf(out, "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\"/>\n",
               x0, y, w, h, fill);
}

void lane_name(std::FILE* out, double y, const char* name) {
  svg_text(out, plot_left - 10, y + 14, "lane", name, "end");
}

void draw_axis(std::FILE* out, const SvgAxis& a) {
  std::fprintf(out,
               "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000\" "
               "stroke-width=\"1\"/>\n",
               plot_left, axis_y, plot_right, axis_y);
  for (int e = a.lo; e <= a.hi; ++e) {
    const double x = svg_x(a, std::pow(10.0, e));
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000\"/>\n"
                 "<line x1=\"%.1f\" y1=\"60\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n",
                 x, axis_y, x, axis_y + 6, x, x, axis_y);
    Label l{};
    std::snprintf(l.s, sizeof l.s, "10^%d s", e);
    svg_text(out, x, axis_y + 20, "tick", l.s, "middle");
  }
  for (const NamedTime& n : named_times) {
    if (n.seconds >= std::pow(10.0, a.lo) && n.seconds <= std::pow(10.0, a.hi)) {
      const double x = svg_x(a, n.seconds);
      std::fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#555\"/>\n",
                   x, axis_y + 26, x, axis_y + 34);
      svg_text(out, x, axis_y + 48, "unit", n.label, "middle");
    }
  }
  svg_text(out, plot_left, axis_y + 76, "note",
           "Time from the start of the process, log scale; a stretch shorter than a pixel is "
           "drawn a pixel wide.");
}

// The passes of the reduction, each from its first step to the next pass's
// (or the line's) start.
void draw_passes(std::FILE* out, const SvgAxis& a, const Road& road, double rate, double y,
                 double end_s) {
  double start = -1;
  std::uint32_t part = 0;
  for (std::size_t k = 0; k < road.count; ++k) {
    const RoadStep& s = road.steps[k];
    if (s.stage != Stage::reduction || s.part == part) {
      continue;
    }
    const double now = seconds_at(s.start_us, s.start_iterations, rate);
    if (start >= 0) {
      rect(out, svg_x(a, start), svg_x(a, now), y, 18, part % 2 == 1 ? "#2b6cb0" : "#90cdf4");
    }
    start = now;
    part = s.part;
  }
  if (start >= 0) {
    rect(out, svg_x(a, start), svg_x(a, end_s), y, 18, part % 2 == 1 ? "#2b6cb0" : "#90cdf4");
  }
}

}  // namespace

void print_plan_svg(std::FILE* out, const RunPlan& plan, const ReportOptions& options,
                    const SvgOverlay* overlay) {
  const double rate = options.spin.rate;
  const double xor_rate = options.xor_wait.rate;
  const ReductionPlan& r = plan.reduction;
  const double line_at = end_seconds(r.span, rate);
  const double last = r.ends ? line_at : end_seconds(r.span, rate);
  // Half a decade at least beyond the last stretch, for the copy loop.
  const double top = std::ceil(std::log10(last > 100 ? last : 100) + 0.5);
  const SvgAxis a{-1, top < 300 ? static_cast<int>(top) : 300};

  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\">\n"
               "<style>text{font-family:sans-serif;fill:#111}.title{font-size:18px;"
               "font-weight:bold}.lane{font-size:13px;font-weight:bold}.fig{font-size:12px}"
               ".tick{font-size:10px;fill:#444}.unit{font-size:12px}.note{font-size:11px;"
               "fill:#555}.mark{font-size:12px;fill:#c00}</style>\n"
               "<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#fff\"/>\n",
               width, height, width, height, width, height);
  Label l{};
  std::snprintf(l.s, sizeof l.s, "%s %s", run_of_words,
                options.path != nullptr ? quoted(options.path, std::strlen(options.path)).s
                                        : no_file_named_words);
  svg_text(out, 20, 28, "title", l.s);
  std::snprintf(l.s, sizeof l.s,
                "Busy waits timed at %s iterations a second (%s); the copy loop's XOR waits at "
                "%s (%s).",
                power(rate).s, options.spin.note, power(xor_rate).s, options.xor_wait.note);
  svg_text(out, 20, 48, "note", l.s);
  // The axis and its grid first, so that the stretches are drawn over them.
  draw_axis(out, a);

  // The opening sleep.
  double y = 70;
  lane_name(out, y, "opening sleep");
  rect(out, svg_x(a, 0), svg_x(a, length_seconds(plan.opening, rate)), y, 18, "#a0aec0");
  std::snprintf(l.s, sizeof l.s, "opening sleep: %llu us (%s), from 0 s",
                static_cast<unsigned long long>(plan.opening.sleep_us),
                duration(length_seconds(plan.opening, rate)).s);
  svg_text(out, svg_x(a, length_seconds(plan.opening, rate)) + 6, y + 14, "fig", l.s);

  // The banner: each slice's sleep, light, and its busy waits, dark.
  y = 130;
  lane_name(out, y, "banner");
  for (std::size_t k = 0; k < plan.slice_count; ++k) {
    const Span& s = plan.slices[k].span;
    const double start = start_seconds(s, rate);
    const double slept = start + static_cast<double>(s.sleep_us) / 1e6;
    rect(out, svg_x(a, start), svg_x(a, slept), y, 18, "#c6f6d5");
    rect(out, svg_x(a, slept), svg_x(a, end_seconds(s, rate)), y, 18, "#276749");
  }
  std::snprintf(l.s, sizeof l.s,
                "banner: %zu slices, %zu bytes, from %s to %s; sleeps %llu us (light), busy "
                "waits %s iterations (dark)",
                plan.slice_count, plan.banner_bytes, duration(start_seconds(plan.banner, rate)).s,
                duration(end_seconds(plan.banner, rate)).s,
                static_cast<unsigned long long>(plan.banner.sleep_us),
                count(plan.banner.iterations).s);
  svg_text(out, svg_x(a, start_seconds(plan.banner, rate)), y + 34, "fig", l.s);
  if (plan.slice_count > 0) {
    std::snprintf(l.s, sizeof l.s, "slice 1 arrives at %s, slice %zu at %s",
                  duration(end_seconds(plan.slices[0].span, rate)).s, plan.slice_count,
                  duration(end_seconds(plan.slices[plan.slice_count - 1].span, rate)).s);
    svg_text(out, svg_x(a, start_seconds(plan.banner, rate)), y + 50, "fig", l.s);
  }

  // The long sleep.
  y = 210;
  lane_name(out, y, "long sleep");
  rect(out, svg_x(a, start_seconds(plan.long_sleep, rate)),
       svg_x(a, end_seconds(plan.long_sleep, rate)), y, 18, "#a0aec0");
  std::snprintf(l.s, sizeof l.s, "long sleep: %llu us (%s), from %s",
                static_cast<unsigned long long>(plan.long_sleep.sleep_us),
                duration(length_seconds(plan.long_sleep, rate)).s,
                duration(start_seconds(plan.long_sleep, rate)).s);
  svg_text(out, svg_x(a, end_seconds(plan.long_sleep, rate)) + 6, y + 14, "fig", l.s);

  // The reduction, pass by pass.
  y = 270;
  lane_name(out, y, "reduction");
  draw_passes(out, a, plan.road, rate, y, end_seconds(r.span, rate));
  std::snprintf(l.s, sizeof l.s,
                "reduction: %u %s from %s, each beginning with a sleep (%llu us in all)%s",
                r.passes, noun(r.passes, "pass", "passes"), duration(start_seconds(r.span, rate)).s,
                static_cast<unsigned long long>(r.span.sleep_us),
                r.ends ? "" : "; it NEVER ENDS: the plan stops where its guard does");
  svg_text(out, svg_x(a, start_seconds(r.span, rate)), y + 34, "fig", l.s);
  const double first_waits =
      static_cast<double>(r.first_waits[0]) +
      (r.first_wait_count == 2 ? static_cast<double>(r.first_waits[1]) : 0.0);
  first_pass_words(r.first_waits, r.first_wait_count, duration(first_waits / rate).s, l.s,
                   sizeof l.s);
  if (l.s[0] != '\0') {
    svg_text(out, svg_x(a, start_seconds(r.span, rate)), y + 50, "fig", l.s);
  }
  std::snprintf(l.s, sizeof l.s, "all %s: busy waits of %s iterations (%s)%s%s",
                r.ends ? "passes" : "passes played", count(r.span.iterations).s,
                duration(static_cast<double>(r.span.iterations) / rate).s,
                r.ends ? "; ends at " : "", r.ends ? duration(line_at).s : "");
  svg_text(out, svg_x(a, start_seconds(r.span, rate)), y + 66, "fig", l.s);

  // The line and the copy loop.
  y = 360;
  lane_name(out, y, "line");
  if (r.ends) {
    const double x = svg_x(a, line_at);
    std::fprintf(out,
                 "<line x1=\"%.2f\" y1=\"60\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"#b7791f\" "
                 "stroke-width=\"2\"/>\n",
                 x, x, axis_y);
    std::snprintf(l.s, sizeof l.s, "the line appears at %s: %s", duration(line_at).s,
                  quoted(plan.output + plan.banner_bytes, plan.line_length).s);
    svg_text(out, x - 6, y + 14, "fig", l.s, "end");
  } else {
    svg_text(out, plot_left, y + 14, "fig", "the line: NEVER printed");
  }
  y = 410;
  lane_name(out, y, "copy loop");
  if (r.ends) {
    const double x = svg_x(a, line_at);
    rect(out, x, plot_right, y, 18, "#805ad5");
    std::fprintf(out, "<polygon points=\"%.1f,%.1f %.1f,%.1f %.1f,%.1f\" fill=\"#805ad5\"/>\n",
                 plot_right, y - 4, plot_right + 14, y + 9, plot_right, y + 22);
    std::snprintf(l.s, sizeof l.s,
                  "copy loop from %s: it NEVER ENDS; a cycle of %zu characters lasts %s "
                  "(sleeps %llu us, spin waits %llu, XOR waits %llu iterations)",
                  duration(line_at).s, cycle_length,
                  duration(cycle_seconds(plan.copy, rate, xor_rate)).s,
                  static_cast<unsigned long long>(plan.copy.cycle.sleep_us),
                  static_cast<unsigned long long>(plan.copy.spin_iterations),
                  static_cast<unsigned long long>(plan.copy.xor_iterations));
    svg_text(out, x - 6, y + 34, "fig", l.s, "end");
  } else {
    svg_text(out, plot_left, y + 14, "fig", "the copy loop: never reached");
  }

  if (overlay != nullptr) {
    overlay->draw(out, a, overlay->context);
  }
  std::fputs("</svg>\n", out);
}

namespace {

struct SvgParts {
  const RunPlan& plan;
  const ReportOptions& options;
  const SvgOverlay* overlay;
};

void print_parts(std::FILE* out, const void* context) {
  const SvgParts& p = *static_cast<const SvgParts*>(context);
  print_plan_svg(out, p.plan, p.options, p.overlay);
}

}  // namespace

bool accept_svg_target(const char* name, ReplaceTarget& target) {
  switch (judge_picture_target(name, target)) {
    case TargetVerdict::ok:
      return true;
    case TargetVerdict::not_regular:
      fail_unwritten(name, "not a regular file");
      return false;
    case TargetVerdict::not_picture:
      say("'%s' is no SVG picture; it is not replaced", name);
      return false;
    case TargetVerdict::failed:
      break;
  }
  fail_unwritten(name, std::strerror(errno));
  return false;
}

bool write_plan_svg(const ReplaceTarget& target, const RunPlan& plan, const ReportOptions& options,
                    const SvgOverlay* overlay) {
  const SvgParts parts{plan, options, overlay};
  return replace_file(target, print_parts, &parts);
}
