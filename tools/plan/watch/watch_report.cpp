/*
 * Turns a road, a position on it and a view of a process into text: a report of many lines, the
 * same facts packed for a screen, or one line per sample. Both report forms go through
 * print_report, which marks each line's kind before writing it. When a Frame is attached, its
 * stream's writes land in write_frame, which splits them into lines that carry those kinds. Such a
 * frame must be set up by open_frame before anything is printed. wrap_frame then breaks its lines
 * into rows of the screen's width, fit_frame picks the rows to show by rank, and shorten_line
 * writes one row's text with an ellipsis where some is lost.
 */
#include "watch/watch_report.h"

#include <sys/types.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include "format/format.h"
#include "format/wrapped_stream.h"
#include "plan/run_words.h"
#include "proc/proc_reader.h"

namespace {

// An escaped banner slice or character.
Figure escaped(const char* bytes, std::size_t size) {
  Figure t{};
  format_text(bytes, size, t.s, sizeof t.s);
  return t;
}

// The letters are the process states Linux reports in /proc. Others, such as Z for a zombie, fall
// to the default words.
const char* state_words(char state) {
  switch (state) {
    case 'R':
      return "running (R)";
    case 'S':
      return "sleeping (S)";
    case 'D':
      return "in an uninterruptible wait (D)";
    case 'T':
      return "STOPPED (T)";
    case 't':
      return "STOPPED by a tracer (t)";
    default:
      return "in an unusual state";
  }
}

// The road must have steps: callers test road.count, or are reached only once it is known not to
// be zero.
const RoadStep& step_of(const Road& road, const Position& at) { return road.steps[at.step]; }

}  // namespace

// A place of the road as a person names it: a banner slice (its waits and
// its write), the sleep before one, a reduction pass, and so on.
bool same_place(const RoadStep& a, const RoadStep& b) {
  // The waits and the write of slice 3 are one place, but the sleep with part 3 is another,
  // although stage and part agree. Two sleeps of the same part still match.
  const bool banner_sleeps =
      a.stage == Stage::banner && (a.kind == StepKind::sleep) != (b.kind == StepKind::sleep);
  // Outside the banner a sleep does not split a place, so a reduction pass includes its sleep. In
  // the line stage the kind decides, which keeps reading the input apart from printing the line.
  return a.stage == b.stage && a.part == b.part && !banner_sleeps &&
         (a.stage != Stage::line || a.kind == b.kind);
}

namespace {

// The place of a step, for its name in the run's words.
Place place_of(const Road& road, const RoadStep& s, const char* slice_text) {
  // The returned Place keeps the slice_text pointer as it is, so the text must outlive the Place.
  switch (s.stage) {
    case Stage::opening_sleep:
      return {PlaceKind::opening_sleep, 0, 0, nullptr};
    case Stage::long_sleep:
      return {PlaceKind::long_sleep, 0, 0, nullptr};
    case Stage::banner:
      if (s.kind != StepKind::sleep) {
        return {PlaceKind::banner_slice, s.part, road.slice_count, slice_text};
      }
      // A sleep carries the number of the slice it precedes, but is named here by the slice it
      // follows: part 5 is passed on as 4. The first sleep follows no slice and has a kind of its
      // own. label_place, by contrast, uses the part unchanged and gives sleep-5.
      return s.part == 1 ? Place{PlaceKind::banner_first_sleep, 1, road.slice_count, nullptr}
                         : Place{PlaceKind::banner_sleep, s.part - 1, road.slice_count, nullptr};
    case Stage::reduction:
      return {PlaceKind::reduction_pass, s.part, road.passes, nullptr};
    case Stage::line:
      return {s.kind == StepKind::line ? PlaceKind::printing_line : PlaceKind::reading_input, 0, 0,
              nullptr};
    // Leaves the switch for the return below it, which also serves a value outside the
    // enumerators.
    case Stage::copy_loop:
      break;
  }
  return {PlaceKind::copy_loop, 0, 0, nullptr};
}

void name_place(const Road& road, const RoadStep& s, char* out, std::size_t size) {
  // The escaped text is held in a named object because place_of stores only a pointer to it, which
  // place_words then reads. Parts count from 1 and slice_text from 0; each slice is 4 bytes,
  // passed with its length.
  const Figure text = s.stage == Stage::banner && s.kind != StepKind::sleep
                          ? escaped(road.slice_text[s.part - 1], 4)
                          : Figure{};
  place_words(place_of(road, s, text.s), out, size);
}

}  // namespace

// The label of a place in a --watch line: slice-4, sleep-5 (before slice 5),
// pass-1, ...
void label_place(const RoadStep& s, char* out, std::size_t size) {
  if (s.stage == Stage::banner) {
    std::snprintf(out, size, "%s-%u", s.kind == StepKind::sleep ? "sleep" : "slice", s.part);
  } else if (s.stage == Stage::reduction) {
    std::snprintf(out, size, "pass-%u", s.part);
  } else if (s.stage == Stage::line) {
    std::snprintf(out, size, "%s", s.kind == StepKind::line ? "line" : "input");
  } else {
    std::snprintf(out, size, "%s", stage_name(s.stage));
  }
}

// Names the alternatives when the figures fit a range of steps, first_step to last_step, and not
// just at.step. Returns false, with out empty, when the range is a single step, runs off the road,
// starts in the copy loop or has both ends in the same place.
bool describe_other_places(const Road& road, const Position& at, char* out, std::size_t size) {
  if (size > 0) {
    out[0] = '\0';
  }
  if (at.first_step >= at.last_step || at.last_step >= road.count) {
    return false;
  }
  const RoadStep& a = road.steps[at.first_step];
  const RoadStep& b = road.steps[at.last_step];
  if (a.stage == Stage::copy_loop || same_place(a, b)) {
    return false;
  }
  // Starts at one for the first step's place and adds one at each change between neighbouring
  // steps. A range over the write of slice 4, the sleep of part 5 and a wait of slice 5 gives 3. A
  // wait of zero iterations takes no time, so moving onto it is not counted.
  std::size_t places = 1;
  for (std::size_t k = at.first_step + 1; k <= at.last_step; ++k) {
    const RoadStep& s = road.steps[k];
    if (!(s.kind == StepKind::spin && s.n == 0) && !same_place(road.steps[k - 1], s)) {
      ++places;
    }
  }
  char first[160];
  char last[160];
  name_place(road, a, first, sizeof first);
  name_place(road, b, last, sizeof last);
  // With two places the caller has already named the one at.step is in, so just the other is
  // given: the last if at.step shares the first one's place, otherwise the first. With more, both
  // ends of the range are named.
  if (places == 2) {
    std::snprintf(out, size, "or %s (its figures cannot tell which)",
                  same_place(a, road.steps[at.step]) ? last : first);
  } else {
    std::snprintf(out, size, "or anywhere from %s to %s (its figures cannot tell which)", first,
                  last);
  }
  return true;
}

namespace {

void describe_sleep(const RoadStep& s, const Position& at, char* out, std::size_t size) {
  // A null first argument stands for a sleep whose progress is not known.
  sleep_words(at.sleep_known ? duration(seconds_of(at.done)).s : nullptr,
              duration(seconds_of(s.n)).s, out, size);
}

void describe_spin(const RoadStep& s, const Position& at, char* out, std::size_t size) {
  busy_wait_words(s.wait, s.wait_count, count(at.done).s, count(s.n).s, out, size);
}

// The report's form: a line for each fact, or on a watch's screen fewer rows
// for the same facts.
enum class Form { lines, screen };

// Where the report goes: a stream, and the frame it writes into, if any,
// whose lines are marked with their kinds as they begin.
struct Lines {
  // If frame is set, out must be the stream that writes into it: begin flushes the one and then
  // marks the other.
  std::FILE* out;
  Frame* frame;
};

// Marks the line about to begin.
void begin(const Lines& o, ReportLine line) {
  // Must run before the first byte of the line, since a frame line takes its kind when that byte
  // arrives. With no frame it does nothing, so the same printing code serves plain output.
  if (o.frame != nullptr) {
    mark_frame_line(o.out, *o.frame, line);
  }
}

// A blank line.
void blank_line(const Lines& o) {
  // The lone newline is enough to make a frame line: write_frame opens a line before it looks at
  // the byte, and so records one of length 0.
  begin(o, ReportLine::blank);
  std::fputc('\n', o.out);
}

// A screen's bars are half as wide: with its label a step's bar then fits
// in 80 columns, even on a log scale.
constexpr int screen_bar_width = bar_width / 2;

int bar_cells(Form form) { return form == Form::screen ? screen_bar_width : bar_width; }

// The current step's own progress bar, with its label; false when the step
// has none (a write, a sleep of unknown progress).
bool step_bar(const Road& road, const Position& at, double rate, int cells, char* out,
              std::size_t size) {
  const RoadStep& s = step_of(road, at);
  BarFill fill{};
  char label[96];
  // fill is read only after step_fill returns true, because on false it is left as it was.
  if (!step_fill(road, at, rate, fill)) {
    return false;
  }
  if (s.kind == StepKind::spin) {
    // The label uses the same log10(1 + x) as the bar's fill, so the two agree: 999 of 999999
    // iterations reads 10^3.0 of 10^6.0 beside a half-filled bar.
    if (fill.log_scale) {
      std::snprintf(label, sizeof label, "log scale: 10^%.1f of 10^%.1f iterations",
                    std::log10(1.0 + static_cast<double>(at.done)),
                    std::log10(1.0 + static_cast<double>(s.n)));
    } else {
      std::snprintf(label, sizeof label, "%5.1f %% of its iterations", fill.fraction * 100);
    }
  } else {
    std::snprintf(label, sizeof label, "%5.1f %% of the sleep", fill.fraction * 100);
  }
  // Room for the widest bar, its two brackets and the terminating null; format_bar leaves the text
  // empty if given less.
  char bar[bar_width + 3];
  format_bar(fill, cells, bar, sizeof bar);
  std::snprintf(out, size, "%s  %s", bar, label);
  return true;
}

void print_forecast(const Lines& o, const Road& road, const WatchView& v, Form form) {
  std::FILE* out = o.out;
  const RoadPoint now = reached(road, v.position, v.counter);
  // A stopped process needs other wording for its milestones: a sleep in progress goes on by the
  // clock, while its busy waits stand still until it is continued.
  const bool paused = process_stopped(v.state);
  // When the reduction never ends there is no distance to the line to compute, so this replaces
  // the count of iterations to go.
  if (!road.reduction_ends) {
    begin(o, ReportLine::line_never);
    std::fprintf(out, "The line never comes: this build's reduction never ends.\n");
  } else {
    const ToLine left = to_line(road, now, v.counter);
    // On a screen the process's counter line is left out: this one says it.
    begin(o, ReportLine::iterations);
    std::fprintf(out, "Iterations%s: %s done%s, %s still to go until the line (and %s of sleeps)\n",
                 v.exact ? "" : ", estimated", count(v.counter).s,
                 form == Form::screen && v.exact ? " (read from its memory)" : "",
                 count(left.iterations).s, duration(left.sleeps_s).s);
  }
  begin(o, ReportLine::rate);
  std::fprintf(out, "Rate: %s iterations per CPU second, ",
               rate_text(v.rate, RateDigits::fixed2).s);
  std::fprintf(out, "%s", rate_source_names(v.rate_source).text);
  // An exact counter could give the process's own rate, so the reader is told why another source
  // was used.
  if (v.rate_source != RateSource::process && v.exact) {
    std::fprintf(out, " (the process has run too few iterations for a rate of its own)");
  }
  // A rate that is not finite means there is none for the last interval, and the phrase is left
  // out.
  if (std::isfinite(v.interval_rate)) {
    std::fprintf(out, "; over the last interval %s",
                 rate_text(v.interval_rate, RateDigits::fixed2).s);
  }
  std::fprintf(out, "\n");
  // Its busy waits take their CPU time over the share it gets in real time.
  const double share = forecast_share(v);
  begin(o, ReportLine::cpu_share);
  switch (v.share_source) {
    case ShareSource::interval:
    case ShareSource::start:
      std::fprintf(
          out, "CPU share: %.1f %% of a CPU while it runs, %s", share * 100,
          v.share_source == ShareSource::interval ? share_over_interval : share_since_start);
      if (form != Form::screen) {
        std::fprintf(out, " (%s)", share_how);
      }
      std::fprintf(out, "\n");
      break;
    case ShareSource::unknown:
      std::fprintf(out, "CPU share: %s\n", share_unknown);
      break;
  }
  blank_line(o);

  // Asks stopped_milestone with a made-up state, not done and 0 s left, purely to learn whether a
  // sleep is still running. Its by_s is then 0 if some of the sleep remains and NaN if none does,
  // so the test for NaN is the answer.
  const bool sleeps_on =
      paused &&
      !std::isnan(stopped_milestone(road, v.position, road.count, {false, false, 0}).by_s);
  begin(o, ReportLine::forecast);
  std::fprintf(out, "Forecast at that rate and share%s:\n",
               !paused     ? ""
               : sleeps_on ? ", its sleep running on while it is stopped"
                           : ", counted from when it is continued");
  const Milestones all = milestones(road);
  const double spread = forecast_spread(v);
  for (std::size_t k = 0; k < milestone_count; ++k) {
    const Milestone& m = all.m[k];
    // The rate is per CPU second. Multiplied by the share it becomes iterations per second of real
    // time: 1000000000 at a share of 0.5 counts as 500000000.
    const MilestoneState state = milestone_state(road, now, v.counter, v.rate * share, m.step);
    const double left = state.left_s;
    // Milestone k takes the kind k places after banner_ends, so those enumerators must stay in a
    // row and in the order milestones() uses.
    begin(o, static_cast<ReportLine>(static_cast<std::size_t>(ReportLine::banner_ends) + k));
    const StoppedMilestone when = stopped_milestone(road, v.position, m.step, state);
    // The order of the tests matters: left_s is NaN for a milestone that is never reached. A
    // stopped process uses when.done, which also asks that at.step has reached the milestone's
    // step.
    if (state.never) {
      std::fprintf(out, "  %-22s never\n", m.what);
    } else if (paused ? when.done : state.done) {
      std::fprintf(out, "  %-22s done\n", m.what);
    } else if (paused) {
      char after[128] = "as soon as it is continued";
      if (when.after_s > 0) {
        std::snprintf(after, sizeof after, "%s after it is continued", duration(when.after_s).s);
      }
      // No by_s means that nothing runs on during the stop, so no date can be given, just the time
      // needed after it is continued.
      if (std::isnan(when.by_s)) {
        std::fprintf(out, "  %-22s %s\n", m.what, after);
      } else {
        // The date holds if the process is continued before its sleep ends. If it is continued
        // later, the remaining work counts from that moment, which is why both are printed.
        std::fprintf(out, "  %-22s by %s (in %s), or %s if that is later\n", m.what,
                     date(v.real_now + when.by_s).s, duration(when.by_s).s, after);
      }
    } else {
      // The date is printed in a unit chosen from this uncertainty. It is worked out at the same
      // real-time rate as the forecast, so the two stay in step.
      const double off = forecast_uncertainty(road, now, v.rate * share, spread, m.step);
      std::fprintf(out, "  %-22s in %-16s %s\n", m.what, duration(left > 0 ? left : 0).s,
                   date(v.real_now + (left > 0 ? left : 0), date_unit(off)).s);
    }
  }
}

void print_whole_run_bar(const Lines& o, const Road& road, const WatchView& v, int cells) {
  std::FILE* out = o.out;
  // A run whose line never comes has no total to measure a bar against, so nothing is printed.
  if (!road.reduction_ends) {
    return;
  }
  const RunProgress run = run_progress(road, v);
  char bar[bar_width + 3];
  format_bar(run.fill, cells, bar, sizeof bar);
  begin(o, ReportLine::the_run);
  std::fprintf(out, "  the run    %s  %s%s of %s, up to the line\n", bar,
               run.fill.log_scale ? "log scale: " : "", duration(run.done_s).s,
               duration(run.total_s).s);
}

// counter_line: false where the rest of a screen says what it says.
void print_process(const Lines& o, const WatchView& v, Form form, bool counter_line) {
  std::FILE* out = o.out;
  begin(o, ReportLine::process);
  std::fprintf(out, "Process %d: ", v.pid);
  print_text(out, v.program != nullptr ? v.program : "",
             v.program != nullptr ? std::strlen(v.program) : 0);
  if (v.input != nullptr) {
    std::fprintf(out, " ");
    print_text(out, v.input, std::strlen(v.input));
  }
  if (v.command_too_long) {
    // Shifting right by 20 turns bytes into MiB.
    std::fprintf(out, " ... (its command line is too long to read, over %zu MiB)",
                 cmdline_capacity >> 20);
  }
  std::fprintf(out, "\n");
  begin(o, ReportLine::executable);
  std::fprintf(out, "  executable  ");
  if (v.exe_path != nullptr) {
    print_text(out, v.exe_path, std::strlen(v.exe_path));
  } else {
    std::fprintf(out, "cannot be read (%s): taken for quillobrantix by its name",
                 std::strerror(v.exe_errno));
  }
  std::fprintf(out, "\n");
  begin(o, ReportLine::build);
  // An unreadable executable gives "unknown", while one that was read and has an empty build id
  // gives "none".
  std::fprintf(out, "  build       %s\n",
               v.exe_path == nullptr   ? "unknown"
               : v.build_id[0] != '\0' ? v.build_id
                                       : "none");
  begin(o, ReportLine::run);
  std::fprintf(out, "  run         ");
  switch (v.run) {
    case RunMatch::same:
      std::fprintf(out, "%s, the one this tool plays\n", v.run_id);
      break;
    case RunMatch::other:
      std::fprintf(out, "%s, NOT the one this tool plays (%s)\n", v.run_id, v.own_run_id);
      break;
    case RunMatch::unknown:
      std::fprintf(out, "unknown%s: the schedule is taken to be this tool's\n",
                   v.exe_path != nullptr ? ", none recorded" : "");
      break;
  }
  begin(o, ReportLine::input_file);
  std::fprintf(out, "  input file  ");
  // A missing input has two meanings: the command line was too long to read it from, or it was
  // read and names none. The long case must be tested first, or it would be reported as no input.
  if (v.input == nullptr && v.command_too_long) {
    std::fprintf(out, "not known: its command line is too long to read\n");
  } else if (v.input == nullptr) {
    std::fprintf(out, "none named: it will read an empty text\n");
  } else if (v.input_path != nullptr) {
    print_text(out, v.input_path, std::strlen(v.input_path));
    std::fprintf(out, "\n");
  } else {
    // Reached when an input is named but no full path is known: the name is shown as given, with
    // the error that kept the working directory from being read.
    print_text(out, v.input, std::strlen(v.input));
    std::fprintf(out, ", relative to a working directory that cannot be read (%s)\n",
                 std::strerror(v.cwd_errno));
  }
  begin(o, ReportLine::state);
  std::fprintf(out, "  state       %s", state_words(v.state));
  if (process_stopped(v.state)) {
    std::fprintf(out, ": it runs no further until it is continued (SIGCONT)");
  }
  // On a screen the short facts share rows, in the same order.
  const bool screen = form == Form::screen;
  // For a screen neither a newline nor a new mark is written, so the start time joins the state's
  // row and shares its kind, and with it its rank.
  if (!screen) {
    std::fprintf(out, "\n");
    begin(o, ReportLine::started);
  }
  // Both formats take the same two texts in the same order; a change to one needs the matching
  // change to the other.
  std::fprintf(out, screen ? "; started %s ago, %s\n" : "  started     %s ago, %s\n",
               duration(v.elapsed_s).s, date(v.real_now - v.elapsed_s).s);
  begin(o, ReportLine::cpu_time);
  // The screen's format ends in "output " without a newline, and the output figures below complete
  // the row under the kind cpu_time.
  std::fprintf(out, screen ? "  CPU time    %s; output " : "  CPU time    %s\n",
               duration(v.cpu_s).s);
  if (!screen) {
    begin(o, ReportLine::output);
    std::fprintf(out, "  output      ");
  }
  if (v.io_ok) {
    std::fprintf(out, "%llu %s in %llu %s", static_cast<unsigned long long>(v.bytes_written),
                 noun(v.bytes_written, "byte", "bytes"),
                 static_cast<unsigned long long>(v.write_calls),
                 noun(v.write_calls, "write call", "write calls"));
    // The byte counts are still shown in both of these cases, with a note that the position does
    // not rest on them.
    if (v.output_unwritable) {
      std::fprintf(out,
                   "; its standard output is closed or read-only, so that its writes "
                   "fail uncounted and do not place it");
    } else if (v.io_of_children) {
      std::fprintf(out,
                   ", which may include those of children it reaped before it ran the "
                   "program, so that they do not place it");
    }
    std::fprintf(out, "\n");
  } else {
    std::fprintf(out, "cannot be read (%s)\n", std::strerror(v.io_errno));
  }
  if (!counter_line) {
    return;
  }
  begin(o, ReportLine::counter);
  if (v.exact) {
    std::fprintf(out, "  counter     %s %s, read from its memory\n", count(v.counter).s,
                 noun(v.counter, "busy-wait iteration", "busy-wait iterations"));
  } else {
    std::fprintf(out, "  counter     cannot be read: %s\n", v.unread_why);
  }
}

// Lengths are held in microseconds and printed in seconds: 1500000 done of 5000000 gives
// sleep=1.500/5.000. Unknown progress puts a question mark before the slash.
Figure sleep_field(const RoadStep& s, const Position& at) {
  Figure t{};
  if (at.sleep_known) {
    std::snprintf(t.s, sizeof t.s, "sleep=%.3f/%.3f", seconds_of(at.done), seconds_of(s.n));
  } else {
    std::snprintf(t.s, sizeof t.s, "sleep=?/%.3f", seconds_of(s.n));
  }
  return t;
}

// Builds the position column of a --watch line: first the place, then what the step is doing, then
// the span of other places if the figures leave several open.
void position_field(const Road& road, const Position& at, char* out, std::size_t size) {
  const RoadStep& s = step_of(road, at);
  char part[160] = "";
  // Past the last pass the plan holds, the step's own figures do not apply, so the field says just
  // that the pass number is greater than road.passes.
  if (at.beyond) {
    std::snprintf(out, size, "pass=>%u", road.passes);
    return;
  }
  if (s.stage == Stage::banner) {
    std::snprintf(part, sizeof part, "slice=%u/%zu,", s.part, road.slice_count);
  } else if (s.stage == Stage::reduction) {
    std::snprintf(part, sizeof part, "pass=%u/%u,", s.part, road.passes);
  } else if (s.stage == Stage::copy_loop) {
    // When several steps fit, the range of characters is shown: a step at character 3 with
    // last_step at character 7 gives char=3-7/32.
    const RoadStep& last = road.steps[at.last_step];
    if (last.part != s.part || at.last_step != at.step) {
      std::snprintf(part, sizeof part, "cycle=%s,char=%u-%u/32,", count(copy_cycle(road, at)).s,
                    s.part, last.part);
    } else {
      std::snprintf(part, sizeof part, "cycle=%s,char=%u/32,", count(copy_cycle(road, at)).s,
                    s.part);
    }
  }
  switch (s.kind) {
    case StepKind::sleep:
      std::snprintf(out, size, "%s%s", part, sleep_field(s, at).s);
      break;
    case StepKind::spin:
      std::snprintf(out, size, "%swait=%u/%u,done=%s/%s", part, s.wait, s.wait_count,
                    count(at.done).s, count(s.n).s);
      break;
    case StepKind::write:
      std::snprintf(out, size, "%swrite", part);
      break;
    case StepKind::line:
      std::snprintf(out, size, "line");
      break;
    case StepKind::input:
      std::snprintf(out, size, "input");
      break;
    case StepKind::xor_wait:
      std::snprintf(out, size, "%sxor", part);
      break;
  }
  char first[32];
  char last[32];
  // Appended to what is already in out, as in ",span=slice-4..sleep-5". If out is full the size
  // passed is 0, so snprintf writes nothing.
  if (place_span(road, at, first, last, sizeof first)) {
    const std::size_t used = std::strlen(out);
    std::snprintf(out + used, size > used ? size - used : 0, ",span=%s..%s", first, last);
  }
}

}  // namespace

BarFill bar_fill(double done, double total, double total_seconds) {
  // A total of zero leaves nothing to do and counts as full. Written with a negation so that NaN
  // takes this way too.
  if (!(total > 0)) {
    return {1, false};
  }
  const double linear = done <= 0 ? 0 : done >= total ? 1 : done / total;
  // The logarithmic scale is used just when a linear bar of bar_width cells would show nothing and
  // the total is over an hour. The test uses bar_width and not the width being drawn, so the
  // report and the half-width screen choose the same scale.
  if (linear * bar_width >= 1 || !(total_seconds > hour)) {
    return {linear, false};
  }
  // Adding 1 maps zero done to 0 and keeps the logarithm defined. For 999 of 999999 this gives 3 /
  // 6, half the bar, where the linear share is about a thousandth.
  const double log_fraction = std::log10(1.0 + (done > 0 ? done : 0)) / std::log10(1.0 + total);
  return {log_fraction > 1 ? 1 : log_fraction, true};
}

void format_bar(const BarFill& fill, char* out, std::size_t size) {
  format_bar(fill, bar_width, out, size);
}

void format_bar(const BarFill& fill, int cells, char* out, std::size_t size) {
  // The text takes cells + 3 bytes: two brackets and the null. With less room, or a negative
  // width, the result is an empty string, provided there is a byte to hold it.
  if (cells < 0 || size < static_cast<std::size_t>(cells) + 3) {
    if (size > 0) {
      out[0] = '\0';
    }
    return;
  }
  // Rounds down, so that a bar is full only when its fraction reaches 1. A fraction of 0.6 over 4
  // cells is 2.4, drawn as [##..].
  const int full = static_cast<int>(std::floor(fill.fraction * cells));
  out[0] = '[';
  for (int k = 0; k < cells; ++k) {
    out[k + 1] = k < full ? '#' : '.';
  }
  out[cells + 1] = ']';
  out[cells + 2] = '\0';
}

WideCount copy_cycle(const Road& road, const Position& at) {
  // at.cycle counts from 0 and the result from 1. A step cycle_steps or more past copy_first lies
  // in the following cycle and adds one more: with copy_first 100, cycle_steps 64 and cycle 4,
  // step 163 is in cycle 5 and step 170 in cycle 6.
  const bool second = at.step >= road.copy_first + road.cycle_steps;
  return at.cycle + (second ? 2 : 1);
}

double forecast_share(const WatchView& v) {
  // A share that is zero, negative, over 1 or NaN fails the test and becomes 1, so an unknown
  // share forecasts as if the process had a whole CPU.
  return v.cpu_share > 0 && v.cpu_share <= 1 ? v.cpu_share : 1;
}

double forecast_spread(const WatchView& v) {
  // How far the last interval's rate lies from the rate in use, as a fraction: 1.8 against 2.0
  // gives 0.1. busy_wait_spread is the least returned, also when there is no finite interval rate.
  const double interval = std::fabs(v.interval_rate / v.rate - 1);
  return std::isfinite(interval) && interval > busy_wait_spread ? interval : busy_wait_spread;
}

double forecast_uncertainty(const Road& road, const RoadPoint& now, double rate, double spread,
                            std::size_t step) {
  // A step off the road has no time to be uncertain about, so the result is NaN.
  if (step >= road.count) {
    return NAN;
  }
  const RoadPoint target = step_start(road, step);
  // The busy waits alone add uncertainty; sleeps are taken as exact. 3000 s of iterations still to
  // go at a spread of 0.1 give 300 s. The comparison comes first because the difference of two
  // unsigned counts would wrap if the target were already passed.
  const double busy_s =
      target.spun > now.spun ? static_cast<double>(target.spun - now.spun) / rate : 0;
  return busy_s * spread;
}

SourceWords rate_source_names(RateSource source) {
  switch (source) {
    case RateSource::process:
      return rate_from_process;
    case RateSource::given:
      return rate_given;
    case RateSource::measured:
      return rate_measured;
  }
  return {"unknown", "unknown"};
}

bool step_fill(const Road& road, const Position& at, double rate, BarFill& fill) {
  const RoadStep& s = step_of(road, at);
  // There is no bar for a wait beyond the plan's last pass, nor for a step of length zero. fill is
  // written only when the result is true.
  if (s.kind == StepKind::spin && s.n > 0 && !at.beyond) {
    fill = bar_fill(static_cast<double>(at.done), static_cast<double>(s.n),
                    static_cast<double>(s.n) / rate);
    return true;
  }
  if (s.kind == StepKind::sleep && at.sleep_known && s.n > 0) {
    // A total time of 0 keeps bar_fill on its linear scale, however long the sleep is.
    fill = bar_fill(static_cast<double>(at.done), static_cast<double>(s.n), 0);
    return true;
  }
  return false;
}

RunProgress run_progress(const Road& road, const WatchView& v) {
  const RoadPoint now = reached(road, v.position, v.counter);
  const RoadPoint line = step_start(road, road.line_step);
  // Uses v.rate without the CPU share, so these are sleeps plus CPU seconds. They can be shorter
  // than the forecast, which does allow for the share.
  const double done = seconds_at(now.slept_us, now.spun, v.rate);
  const double total = seconds_at(line.slept_us, line.spun, v.rate);
  return {done, total, bar_fill(done, total, total)};
}

ToLine to_line(const Road& road, const RoadPoint& now, WideCount counter) {
  const RoadPoint line = step_start(road, road.line_step);
  // Iterations are measured from the counter and sleeps from the point reached. Each is clamped to
  // 0 once passed, because the unsigned subtraction would wrap.
  return {line.spun > counter ? line.spun - counter : 0,
          line.slept_us > now.slept_us ? seconds_of(line.slept_us - now.slept_us) : 0};
}

Milestones milestones(const Road& road) {
  // This order must match RunMilestone, since the words are looked up by the same index, and the
  // ReportLine kinds from banner_ends on, which print_forecast reaches by adding k.
  const std::size_t steps[milestone_count] = {road.banner_end, road.reduction_first, road.line_step,
                                              road.copy_first};
  Milestones all{};
  for (std::size_t k = 0; k < milestone_count; ++k) {
    const MilestoneWords& words = milestone_words(static_cast<RunMilestone>(k));
    all.m[k] = {words.key, words.words, steps[k]};
  }
  return all;
}

MilestoneState milestone_state(const Road& road, const RoadPoint& now, WideCount counter,
                               double rate, std::size_t step) {
  // A step off the road is never reached, and neither is the line or what follows it when the
  // reduction does not end.
  if (step >= road.count || (!road.reduction_ends && step >= road.line_step)) {
    return {true, false, NAN};
  }
  const double left = seconds_until(now, step_start(road, step), rate);
  // Done needs both: the counter has reached the iterations at which the step starts, and no time
  // is left, which also covers the sleeps before it.
  return {false, counter >= road.steps[step].start_iterations && left <= 0, left};
}

StoppedMilestone stopped_milestone(const Road& road, const Position& at, std::size_t step,
                                   const MilestoneState& state) {
  // For a stopped process the figures alone are not enough: at.step must also have reached the
  // milestone's step. Otherwise the process still has to be continued before it gets there.
  if (state.done && at.step >= step) {
    return {true, 0, NAN};
  }
  double runs_on = 0;
  if (road.count > 0 && !at.beyond && step_of(road, at).kind == StepKind::sleep) {
    // Of unknown progress, the whole sleep is still to run, at most.
    const RoadStep& s = step_of(road, at);
    // Clamped to the sleep's length so that the subtraction below cannot wrap if more time has
    // passed than the sleep lasts.
    const std::uint64_t slept = !at.sleep_known ? 0 : at.done < s.n ? at.done : s.n;
    runs_on = seconds_of(s.n - slept);
  }
  const double left = state.left_s > 0 ? state.left_s : 0;
  const double after = left - runs_on;
  // With 10 s of sleep left and 5 s of work after it, left is 15: it arrives in 15 s if continued
  // before the sleep ends, else 5 s after it is continued. If the milestone is the end of the
  // sleep itself, after_s is 0. With no sleep running, by_s is NaN.
  return {false, after > 0 ? after : 0, runs_on > 0 ? left : NAN};
}

bool place_span(const Road& road, const Position& at, char* first, char* last, std::size_t size) {
  // The same conditions as in describe_other_places, for the short labels of a --watch line. Both
  // buffers must hold size bytes, and neither is written when the result is false.
  if (!(at.first_step < at.last_step && at.last_step < road.count &&
        road.steps[at.first_step].stage != Stage::copy_loop &&
        !same_place(road.steps[at.first_step], road.steps[at.last_step]))) {
    return false;
  }
  label_place(road.steps[at.first_step], first, size);
  label_place(road.steps[at.last_step], last, size);
  return true;
}

void describe_place(const Road& road, const Position& at, char* out, std::size_t size) {
  // Must come before step_of, which would index a road with no steps.
  if (road.count == 0) {
    std::snprintf(out, size, "unknown");
    return;
  }
  const RoadStep& s = step_of(road, at);
  char what[512];
  if (at.beyond) {
    std::snprintf(out, size,
                  "the reduction, past pass %u, the last the plan plays: this "
                  "reduction never ends",
                  road.passes);
    return;
  }
  char place[160];
  name_place(road, s, place, sizeof place);
  switch (s.stage) {
    case Stage::opening_sleep:
    case Stage::long_sleep:
      describe_sleep(s, at, what, sizeof what);
      std::snprintf(out, size, "%s: %s", place, what);
      return;
    case Stage::banner:
      if (s.kind == StepKind::sleep) {
        describe_sleep(s, at, what, sizeof what);
        // The first sleep follows no slice, so its text gives the number of slices instead. Later
        // ones add the slice they precede, since their name is built from the one before.
        if (s.part == 1) {
          std::snprintf(out, size, "%s, before slice 1 of %zu: %s", place, road.slice_count, what);
        } else {
          std::snprintf(out, size, "%s (before slice %u): %s", place, s.part, what);
        }
      } else if (s.kind == StepKind::spin) {
        describe_spin(s, at, what, sizeof what);
        std::snprintf(out, size, "%s: %s", place, what);
      } else {
        std::snprintf(out, size, "writing %s", place);
      }
      return;
    case Stage::reduction:
      // A pass is made of waits and sleeps; whatever is not a sleep is described by its
      // iterations.
      if (s.kind == StepKind::sleep) {
        describe_sleep(s, at, what, sizeof what);
        std::snprintf(out, size, "%s, its sleep: %s", place, what);
      } else {
        describe_spin(s, at, what, sizeof what);
        std::snprintf(out, size, "%s: %s", place, what);
      }
      return;
    case Stage::line:
      std::snprintf(out, size, "%s", place);
      return;
    case Stage::copy_loop: {
      // The code is narrowed to a single byte and escaped, so that an unprintable character can be
      // shown beside its number.
      const char byte = static_cast<char>(s.code);
      const Figure text = escaped(&byte, 1);
      char where[256];
      std::snprintf(where, sizeof where, "copy loop, cycle %s, character %u of 32 (code %d, %s)",
                    count(copy_cycle(road, at)).s, s.part, s.code, text.s);
      if (s.kind == StepKind::spin) {
        describe_spin(s, at, what, sizeof what);
        std::snprintf(out, size, "%s: %s", where, what);
      } else if (s.kind == StepKind::sleep) {
        describe_sleep(s, at, what, sizeof what);
        std::snprintf(out, size, "%s: its sleep, %s", where, what);
      } else if (at.last_step != at.step) {
        std::snprintf(out, size,
                      "%s: its XOR wait, or that of a later character up to %u "
                      "(the counter stands still in them)",
                      where, road.steps[at.last_step].part);
      } else {
        std::snprintf(out, size, "%s: its XOR wait", where);
      }
      return;
    }
  }
}

void describe_position(const Road& road, const Position& at, char* out, std::size_t size) {
  describe_place(road, at, out, size);
  char others[512];
  const std::size_t used = std::strlen(out);
  // The order of the conditions matters: others is filled by describe_other_places before snprintf
  // reads it, and used < size leaves room for at least the null. If formatting fails, the text is
  // cut back to the place alone.
  if (road.count > 0 && used < size && describe_other_places(road, at, others, sizeof others) &&
      std::snprintf(out + used, size - used, "; %s", others) < 0) {
    out[used] = '\0';
  }
}

// Gives the place and its alternatives in separate buffers for a caller that lays them out itself.
// others is empty when there is a single place.
void describe_place(const Road& road, const Position& at, char* place, std::size_t place_size,
                    char* others, std::size_t others_size) {
  describe_place(road, at, place, place_size);
  if (others_size > 0) {
    others[0] = '\0';
  }
  if (road.count > 0) {
    describe_other_places(road, at, others, others_size);
  }
}

namespace {

void print_report(const Lines& o, const Road& road, const WatchView& v, Form form) {
  std::FILE* out = o.out;
  // Another run or an empty road rules out a position. A run that could not be identified still
  // counts as placed, because its schedule is taken to be this tool's.
  const bool placed = v.run != RunMatch::other && road.count > 0;
  // The Iterations line has the count, the estimate's lines why it is not
  // read.
  print_process(o, v, form, form == Form::lines || !placed || (v.exact && !road.reduction_ends));
  blank_line(o);
  if (!placed) {
    begin(o, ReportLine::not_placed);
    std::fprintf(out, "%s",
                 v.run == RunMatch::other
                     ? "Where it stands is not shown: it plays another run (another message line,\n"
                       "other waits or sleeps), and only the schedule of this tool's run is known "
                       "here.\n"
                     : "Where it stands is not shown: the schedule of its run could not be worked "
                       "out.\n");
    // Without a schedule the average rate can still be had from the counter and the CPU time. The
    // tests keep the division from a zero time and avoid reporting a rate of 0.
    if (v.exact && v.cpu_s > 0 && v.counter > 0) {
      begin(o, ReportLine::rate);
      std::fprintf(out, "Rate: %s iterations per CPU second since its start\n",
                   rate_text(static_cast<double>(v.counter) / v.cpu_s, RateDigits::fixed2).s);
    }
    return;
  }
  char where[512];
  describe_position(road, v.position, where, sizeof where);
  begin(o, ReportLine::now);
  std::fprintf(out, "%s: %s\n", now_words(v.exact), where);
  if (!v.exact) {
    begin(o, ReportLine::counter_unread);
    std::fprintf(out, "  Its counter cannot be read: %s.\n", v.unread_why);
    begin(o, ReportLine::position_from);
    std::fprintf(out,
                 "  The position comes from its CPU time at the rate below, its time off the\n"
                 "  CPU and, where they can be read, its writes.\n");
  }
  char bar[256];
  // The bar is left out for steps without measurable progress, such as a write or a sleep of
  // unknown progress.
  if (step_bar(road, v.position, v.rate, bar_cells(form), bar, sizeof bar)) {
    begin(o, ReportLine::this_step);
    std::fprintf(out, "  this step  %s\n", bar);
  }
  print_whole_run_bar(o, road, v, bar_cells(form));
  blank_line(o);
  print_forecast(o, road, v, form);
}

}  // namespace

// frame may be null, and the report is then plain text with no marks. If it is given, out must be
// the stream open_frame returned for it.
void print_watch_report(std::FILE* out, const Road& road, const WatchView& v, Frame* frame) {
  print_report({out, frame}, road, v, Form::lines);
}

void print_watch_screen(std::FILE* out, Frame& frame, const Road& road, const WatchView& v) {
  print_report({out, &frame}, road, v, Form::screen);
}

void print_watch_header(std::FILE* out, int pid, double interval_s) {
  // The lines start with # to set them apart from the samples. The nine names must stay in the
  // order of the fields that print_watch_line writes.
  std::fprintf(out,
               "# quillobrantix-plan --watch: process %d, a sample every %g s\n"
               "# time elapsed_s state stage position iterations rate_interval rate_start mode\n",
               pid, interval_s);
}

void print_watch_line(std::FILE* out, const Road& road, const WatchView& v) {
  // Fields without a value hold a dash, so that each line keeps its nine columns. The dash is
  // written again if format_stamp fails, as the buffer may have been changed.
  char when[40] = "-";
  if (!format_stamp(v.real_now, when, sizeof when)) {
    std::snprintf(when, sizeof when, "-");
  }
  char where[256] = "-";
  const char* stage = "unknown";
  if (v.run != RunMatch::other && road.count > 0) {
    position_field(road, v.position, where, sizeof where);
    // The stage comes from at.step alone, even when the position column shows a span that reaches
    // into another stage.
    stage = stage_name(road.steps[v.position.step].stage);
  }
  char interval[32] = "-";
  if (std::isfinite(v.interval_rate)) {
    std::snprintf(interval, sizeof interval, "%.4g", v.interval_rate);
  }
  char start[32] = "-";
  if (v.exact && v.cpu_s > 0 && v.counter > 0) {
    std::snprintf(start, sizeof start, "%.4g", static_cast<double>(v.counter) / v.cpu_s);
  }
  std::fprintf(out, "%s %.3f %c %s %s %s %s %s %s\n", when, v.elapsed_s, v.state, stage, where,
               count(v.counter).s, interval, start, v.exact ? "exact" : "estimated");
}

// These words are the stage column of a --watch line and also the labels of places that
// label_place does not number, so a change shows in both.
const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::opening_sleep:
      return "opening-sleep";
    case Stage::banner:
      return "banner";
    case Stage::long_sleep:
      return "long-sleep";
    case Stage::reduction:
      return "reduction";
    case Stage::line:
      return "line";
    case Stage::copy_loop:
      return "copy-loop";
  }
  return "unknown";
}

namespace {

void start_line(Frame& f) {
  // A full frame opens no new entry: count stays as it is, and write_frame goes on appending to
  // the last line.
  if (f.count == frame_max_lines) {
    // No line of its own is left: what follows joins the last one, marked.
    f.lines[f.count - 1].cut = true;
  } else {
    FrameLine& l = f.lines[f.count++];
    l.length = 0;
    l.line = f.next;
    l.cut = false;
    l.continues = false;
  }
  // A mark holds for one line. The next line is of kind other unless it is marked again.
  f.next = ReportLine::other;
  f.line_open = true;
}

ssize_t write_frame(void* cookie, const char* bytes, std::size_t size) {
  Frame& f = *static_cast<Frame*>(cookie);
  for (std::size_t k = 0; k < size; ++k) {
    // A line is opened by its first byte and not by the newline before it, so the newline that
    // ends a report leaves no empty line after it.
    if (!f.line_open) {
      start_line(f);
    }
    if (bytes[k] == '\n') {
      f.line_open = false;
      continue;
    }
    FrameLine& l = f.lines[f.count - 1];
    // Stops one byte short of the buffer and drops the rest of the line, marked as cut. No null is
    // added here: readers of a FrameLine go by its length.
    if (l.length + 1 < sizeof l.text) {
      l.text[l.length++] = bytes[k];
    } else {
      l.cut = true;
    }
  }
  // Reports the whole size as taken even if some was dropped, so that the stream does not see cut
  // text as a write error.
  return static_cast<ssize_t>(size);
}

// The highest rank, and so the last to get rows. fit_frame's loop ends with it, so no kind may
// have a rank above it.
constexpr int blank_rank = 4;

}  // namespace

// Empties the frame and returns a stream whose bytes go to write_frame, or null if it cannot be
// made. The stream keeps the frame's address, so the frame must stay in place until the stream is
// closed. The stream is buffered, so the frame is complete only after a flush or a close.
std::FILE* open_frame(Frame& frame) {
  frame.count = 0;
  frame.line_open = false;
  frame.next = ReportLine::other;
  return fopencookie(&frame, "w", {nullptr, write_frame, nullptr, nullptr});
}

void mark_frame_line(std::FILE* out, Frame& frame, ReportLine line) {
  // What is written before the mark goes into the frame first.
  std::fflush(out);
  // Set after the flush: text still in the buffer would otherwise open its line with this mark and
  // use it up.
  frame.next = line;
}

namespace {

// The rank of each kind of line, in the order of ReportLine.
constexpr int line_ranks[] = {
    0,  // title
    0,  // now
    0,  // this_step
    0,  // forecast
    0,  // banner_ends
    0,  // reduction_begins
    0,  // line_appears
    0,  // copy_loop_begins
    0,  // line_never
    0,  // not_placed
    1,  // process
    1,  // state
    1,  // the_run
    1,  // iterations
    2,  // rate
    2,  // counter
    2,  // started
    2,  // input_file
    2,  // counter_unread
    3,  // executable
    3,  // build
    3,  // run
    3,  // cpu_time
    3,  // output
    3,  // cpu_share
    3,  // position_from
    3,  // other
    blank_rank,
};
// The table is indexed by the enumerator's value, so a new kind needs a rank at the same place.
static_assert(std::size(line_ranks) == report_line_kinds);
// The forecast's lines are marked in the order of milestones().
static_assert(static_cast<std::size_t>(ReportLine::copy_loop_begins) -
                  static_cast<std::size_t>(ReportLine::banner_ends) + 1 ==
              milestone_count);
// With blank last and other just before it, the second entry from the end is the rank of other,
// which frame_line_rank relies on.
static_assert(static_cast<std::size_t>(ReportLine::blank) + 1 == report_line_kinds);
// Every kind but other and blank may be held in a layout.
static_assert(report_line_kinds - 2 <= frame_known_lines);

// Whether a line of that kind keeps its rows in a layout.
bool known(ReportLine line) { return line != ReportLine::other && line != ReportLine::blank; }

}  // namespace

int frame_line_rank(ReportLine line) {
  const auto k = static_cast<std::size_t>(line);
  // A value outside the table is ranked like a line of kind other.
  return k < std::size(line_ranks) ? line_ranks[k] : line_ranks[std::size(line_ranks) - 2];
}

// Chooses which rows to show when there are fewer than the frame needs, and returns how many are
// used. Flags are set by index, so the shown rows keep their order in the frame whatever their
// rank. Zero rows means no limit, and every line is shown.
std::size_t fit_frame(const Frame& frame, std::size_t rows, FrameFit& fit) {
  for (std::size_t k = 0; k < frame_max_lines; ++k) {
    fit.shown[k] = rows == 0 && k < frame.count;
    fit.cut[k] = false;
  }
  if (rows == 0) {
    return frame.count;
  }
  // Each line with the rows that continue it, and its rank.
  std::size_t ends[frame_max_lines];
  int ranks[frame_max_lines];
  // ends and ranks are filled just at the first row of each line. The loops below must therefore
  // step by ends[k] and never land on a continuation.
  for (std::size_t k = 0; k < frame.count; k = ends[k]) {
    std::size_t end = k + 1;
    while (end < frame.count && frame.lines[end].continues) {
      ++end;
    }
    ends[k] = end;
    ranks[k] = frame_line_rank(frame.lines[k].line);
  }
  std::size_t used = 0;
  // Goes through the ranks from 0 up and through the lines from the top within each. With 3 rows,
  // two one-row lines of rank 0 and a three-row line of rank 1 between them, both short lines are
  // shown and then the first row of the long one.
  for (int rank = 0; rank <= blank_rank && used < rows; ++rank) {
    for (std::size_t k = 0; k < frame.count && used < rows; k = ends[k]) {
      if (ranks[k] != rank) {
        continue;
      }
      const std::size_t whole = ends[k] - k;
      const std::size_t shown = whole <= rows - used ? whole : rows - used;
      for (std::size_t j = k; j < k + shown; ++j) {
        fit.shown[j] = true;
      }
      used += shown;
      // Rows held empty may be left out unmarked; a row with text may not.
      for (std::size_t j = k + shown; j < ends[k]; ++j) {
        // shown is at least 1 here, as used is below rows and a line has at least one row, so the
        // index is that of the last row shown.
        fit.cut[k + shown - 1] =
            fit.cut[k + shown - 1] || frame.lines[j].length > 0 || frame.lines[j].cut;
      }
    }
  }
  return used;
}

namespace {

// Takes the rows of one line of a report, in the pieces write_wrapped lays
// it out in, into a frame: a piece wider than the columns is broken at
// them, and a line stops at frame_line_rows rows.
struct RowSink {
  Frame* out;
  ReportLine line;  // the kind of the line its rows are of
  std::size_t columns;
  std::size_t margin;  // of the rows that break a word
  std::size_t rows;    // taken so far of this line
  bool stopped;        // no more rows of it are taken: the last one is cut
};

void stop_rows(RowSink& s) {
  // The mark goes on the last row taken, where shorten_line turns it into an ellipsis. Once
  // stopped is set, later calls leave that row alone.
  if (!s.stopped && s.out->count > 0) {
    s.out->lines[s.out->count - 1].cut = true;
  }
  s.stopped = true;
}

void take_row(RowSink& s, std::size_t margin, const char* text, std::size_t length) {
  if (s.stopped) {
    return;
  }
  // Tested before a row is added, so a line of exactly frame_line_rows rows is not marked as cut.
  if (s.rows == frame_line_rows) {
    stop_rows(s);
    return;
  }
  Frame& f = *s.out;
  const std::size_t before = f.count;
  start_line(f);
  // The row is complete as it stands, so the frame is not left with a line open for more text.
  f.line_open = false;
  // An unchanged count means the frame was full and start_line has already marked its last line.
  if (f.count == before) {
    s.stopped = true;  // past the last line out holds: marked cut there
    return;
  }
  FrameLine& row = f.lines[f.count - 1];
  const std::size_t room = sizeof row.text - 1;
  // The margin is limited to the buffer first and the text to what is left after it. The sum stays
  // one byte below the buffer's size, the same limit as in write_frame.
  const std::size_t spaces = margin < room ? margin : room;
  const std::size_t kept = length < room - spaces ? length : room - spaces;
  std::memset(row.text, ' ', spaces);
  std::memcpy(row.text + spaces, text, kept);
  row.length = spaces + kept;
  row.line = s.line;
  row.cut = kept < length;
  // The first row begins the line and the others continue it, which lets fit_frame and has_line
  // treat them as one.
  row.continues = s.rows > 0;
  ++s.rows;
}

// One piece as write_wrapped lays it out, in rows of the columns.
void take_piece(void* context, std::size_t margin, const char* text, std::size_t length) {
  RowSink& s = *static_cast<RowSink*>(context);
  std::size_t at = 0;
  while (at < length && text[at] == ' ') {
    ++at;
  }
  // Leading spaces become part of the margin, so that a piece broken over rows loses no width to
  // them twice.
  std::size_t row_margin = margin + at;
  do {
    // row_margin must be below columns, because the subtraction is unsigned. With 20 columns, a
    // first margin of 4 and a margin of 6 after a break, 40 characters go into rows of 16, 14 and
    // 10.
    const std::size_t room = s.columns - row_margin;
    const std::size_t take = length - at < room ? length - at : room;
    take_row(s, row_margin, text + at, take);
    at += take;
    // The loop tests its condition at the end, so an empty piece still takes one row.
    row_margin = s.margin;
  } while (at < length);
}

// Appends the rows of one line to out; returns how many.
std::size_t wrap_line(const FrameLine& l, std::size_t columns, Frame& out) {
  std::size_t indent = 0;
  while (indent < l.length && l.text[indent] == ' ') {
    ++indent;
  }
  // write_wrapped's continuations are two spaces further in than the line.
  const std::size_t margin = indent + 2;
  const std::size_t before = out.count;
  RowSink sink{&out, l.line, columns, margin, 0, false};
  // A line already cut is laid out by words even if it fits. Wrapping needs more than 8 columns
  // beyond the margin; in a narrower screen the line stays one row.
  if ((l.length > columns || l.cut) && columns > margin + 8) {
    lay_out_wrapped(l.text, l.length, columns, take_piece, &sink);
  } else {
    // Too narrow to wrap in, or it fits: as it is, to be shortened.
    take_row(sink, 0, l.text, l.length);
  }
  // Text was lost before wrapping, so the last row must show it even if all that was kept has been
  // laid out.
  if (l.cut) {
    stop_rows(sink);
  }
  return out.count - before;
}

// Empty rows held for a line, going on the one before.
void hold_rows(Frame& out, std::size_t rows) {
  for (std::size_t k = 0; k < rows && out.count < frame_max_lines; ++k) {
    FrameLine& l = out.lines[out.count++];
    l.length = 0;
    l.line = ReportLine::blank;
    l.cut = false;
    // count has already grown, so this is true when a line stands before the held row. As
    // continuations, held rows go with that line in fit_frame, which may drop them without a cut
    // mark since they are empty.
    l.continues = out.count > 1;
  }
}

bool has_line(const Frame& f, ReportLine line) {
  for (std::size_t k = 0; k < f.count; ++k) {
    // Continuations are skipped, so a kind is looked for at the start of a line only.
    if (!f.lines[k].continues && f.lines[k].line == line) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Wraps the lines of in into rows of out, which must be another frame as it is emptied first. A
// layout passed again with each frame remembers, for each kind of line, its place and the most
// rows it has taken. Lines that shrink or vanish then leave empty rows, and what follows does not
// jump. A null layout gives plain wrapping.
void wrap_frame(const Frame& in, std::size_t columns, FrameLayout* layout, Frame& out) {
  out.count = 0;
  out.line_open = false;
  // Row counts hold for one width only, so a change of columns starts the layout afresh.
  if (layout != nullptr && layout->columns != columns) {
    layout->columns = columns;
    layout->count = 0;
  }
  std::size_t next = 0;  // the layout's first line not yet placed
  const auto hold_missing = [&](std::size_t up_to) {
    for (; next < up_to; ++next) {
      // A kind that is present but comes later in the frame is passed over here, since it brings
      // its own rows when its turn comes.
      if (!has_line(in, layout->held[next].line)) {
        hold_rows(out, layout->held[next].rows);
      }
    }
  };
  for (std::size_t k = 0; k < in.count; ++k) {
    const FrameLine& l = in.lines[k];
    FrameLayout::Held* held = nullptr;
    if (layout != nullptr && known(l.line)) {
      std::size_t j = 0;
      while (j < layout->count && layout->held[j].line != l.line) {
        ++j;
      }
      // When the layout is full, an unseen kind is wrapped without being held. The limit also
      // keeps the shift below inside the array.
      if (j == layout->count && layout->count < frame_known_lines) {
        // A line not seen before takes its place after the last one placed.
        j = next;
        // Moves the later entries up by one, starting from the end so that none is overwritten
        // before it is copied.
        for (std::size_t m = layout->count; m > j; --m) {
          layout->held[m] = layout->held[m - 1];
        }
        layout->held[j] = {l.line, 0};
        ++layout->count;
      }
      if (j < layout->count) {
        // Rows for the missing lines before this one are held first, which keeps it at its usual
        // height on the screen. A line that comes earlier than its place in the layout leaves next
        // alone, so no rows are held twice.
        if (j >= next) {
          hold_missing(j);
          next = j + 1;
        }
        held = &layout->held[j];
      }
    }
    const std::size_t rows = wrap_line(l, columns, out);
    if (held != nullptr) {
      // The row count only grows: a line that once took 2 rows and now takes 1 gets an empty one,
      // and if it later takes 3, then 3 are held from there on.
      if (rows < held->rows) {
        hold_rows(out, held->rows - rows);
      } else {
        held->rows = rows;
      }
    }
  }
  // Lines at the end of the layout that this frame lacks have nothing after them to trigger the
  // hold, so it is done here.
  if (layout != nullptr) {
    hold_missing(layout->count);
  }
}

void shorten_line(const FrameLine& line, bool more, std::size_t columns, char* out,
                  std::size_t size) {
  if (size == 0) {
    return;
  }
  // The text is limited by the columns and by the buffer, less one byte for the null.
  const std::size_t room = columns < size - 1 ? columns : size - 1;
  // Copied whole only if nothing is missing: line.cut and more both ask for the mark, however
  // short the line is.
  if (!line.cut && !more && line.length <= room) {
    std::memcpy(out, line.text, line.length);
    out[line.length] = '\0';
    return;
  }
  static constexpr char ellipsis[] = "...";
  // The ellipsis has priority over the text. In 10 columns a line of 14 characters keeps 7 and the
  // dots; a cut line of 3 keeps all 3 and the dots; in 2 columns just two dots fit.
  const std::size_t mark = room < 3 ? room : 3;
  const std::size_t keep = room - mark < line.length ? room - mark : line.length;
  std::memcpy(out, line.text, keep);
  std::memcpy(out + keep, ellipsis, mark);
  out[keep + mark] = '\0';
}
