/*
 * Writes a watched process's state as JSON, one object a line: a full object for each sample, and
 * short ones that open and end a watch. print_process_json opens the outer object and passes its
 * JsonFields by reference through process, position, progress and forecast, which add their keys
 * in that order; a nested object gets a JsonFields of its own over the same stream. Everything is
 * taken from a WatchView and a Road filled beforehand, and nothing here changes them. A value that
 * does not apply is written as null under its usual key, not left out, so a reader finds the same
 * outer keys in every sample.
 */
#include "watch/watch_json.h"

#include <cmath>
#include <cstring>

#include "format/json_out.h"
#include "plan/plan_json.h"
#include "proc/proc_files.h"
#include "watch/watch_position.h"

namespace {

const char* kind_name(StepKind kind) {
  switch (kind) {
    case StepKind::sleep:
      return "sleep";
    case StepKind::spin:
      return "spin";
    case StepKind::write:
      return "write";
    case StepKind::line:
      return "line";
    case StepKind::input:
      return "input";
    case StepKind::xor_wait:
      return "xor";
  }
  // Reached only by a value that names no enumerator. With no default label in the switch, a
  // compiler that checks switches can point out a new kind that has no name here.
  return "unknown";
}

const char* run_name(RunMatch run) {
  switch (run) {
    case RunMatch::same:
      return "same";
    case RunMatch::other:
      return "other";
    case RunMatch::unknown:
      return "unknown";
  }
  return "unknown";
}

const char* share_name(ShareSource source) {
  switch (source) {
    case ShareSource::interval:
      return "interval";
    case ShareSource::start:
      return "start";
    case ShareSource::unknown:
      return "unknown";
  }
  return "unknown";
}

// The facts that need no road: they are written for a process of another run too, where the
// position and the forecast are null.
void process(JsonFields& f, const WatchView& v) {
  field_key(f, "command");
  {
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    field_text(o, "program", v.program);
    field_text(o, "input", v.input);
    field_flag(o, "too_long", v.command_too_long);
    std::fputc('}', f.out);
  }
  field_key(f, "executable");
  {
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    field_text(o, "path", v.exe_path);
    field_text(o, "error", v.exe_path == nullptr ? std::strerror(v.exe_errno) : nullptr);
    // "" when the file has no build ID, null when it cannot be read.
    field_text(o, "build_id", v.exe_path == nullptr ? nullptr : v.build_id);
    std::fputc('}', f.out);
  }
  field_key(f, "run");
  {
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    field_text(o, "match", run_name(v.run));
    // match_run leaves an empty text when the executable carries no fingerprint; it becomes null
    // here, so that "" is never taken for one.
    field_text(o, "fingerprint", v.run_id != nullptr && v.run_id[0] != '\0' ? v.run_id : nullptr);
    field_text(o, "tool_fingerprint", v.own_run_id);
    std::fputc('}', f.out);
  }
  field_key(f, "input_file");
  {
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    field_text(o, "as_given", v.input);
    field_text(o, "path", v.input_path);
    // An argument without a path is a relative one whose working directory could not be read, so
    // cwd_errno holds the reason. With no argument at all both are null, and so is the error.
    const bool unresolved = v.input != nullptr && v.input_path == nullptr;
    field_text(o, "cwd_error", unresolved ? std::strerror(v.cwd_errno) : nullptr);
    std::fputc('}', f.out);
  }
  const char state[] = {v.state, '\0'};
  field_text(f, "state", state);
  field_flag(f, "stopped", process_stopped(v.state));
  field_number(f, "elapsed_s", v.elapsed_s);
  // Worked out afresh from each sample: at 1000000 on the clock with 250 s elapsed, the start is
  // 999750. It can therefore differ a little from one sample to the next.
  field_number(f, "started_at_unix_s", v.real_now - v.elapsed_s);
  field_stamp(f, "started_at", v.real_now - v.elapsed_s);
  field_number(f, "cpu_s", v.cpu_s);
  field_number(f, "off_cpu_s", v.off_cpu_s);
  field_key(f, "output");
  {
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    if (v.io_ok) {
      field_count(o, "bytes", v.bytes_written);
      field_count(o, "write_calls", v.write_calls);
      field_null(o, "error");
    } else {
      // Null and not 0, which would say that the process has written nothing. take_sample puts EIO
      // in io_errno when opening gave no error, so there is a reason to print.
      field_null(o, "bytes");
      field_null(o, "write_calls");
      field_text(o, "error", std::strerror(v.io_errno));
    }
    field_flag(o, "unwritable", v.output_unwritable);
    field_flag(o, "includes_children", v.io_of_children);
    std::fputc('}', f.out);
  }
  field_key(f, "counter");
  {
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    // When exact is false this is the count estimated from the CPU time and the rate, or 0 when
    // there was no road to estimate on.
    field_count(o, "iterations", v.counter);
    field_flag(o, "exact", v.exact);
    // The text's buffer is not cleared between samples, so after a good read it may still hold an
    // earlier reason; exact decides whether it counts.
    field_text(o, "unread_why", v.exact ? nullptr : v.unread_why);
    std::fputc('}', f.out);
  }
}

// Needs a road with at least one step, as at.step is used as an index at once. When at.beyond is
// set, the step's own details (slice, pass, character, wait, sleep) are all null, and only the
// stage is still taken from it.
void position(JsonFields& f, const Road& road, const Position& at) {
  const RoadStep& s = road.steps[at.step];
  field_key(f, "position");
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  char where[512];
  describe_position(road, at, where, sizeof where);
  field_text(o, "description", where);
  field_text(o, "stage", stage_name(s.stage));
  field_text(o, "step", at.beyond ? "spin" : kind_name(s.kind));
  field_flag(o, "beyond", at.beyond);
  const bool banner = s.stage == Stage::banner;
  const bool pass = s.stage == Stage::reduction;
  const bool copy = s.stage == Stage::copy_loop;
  // field_key writes the key alone, so each branch below must write exactly one value straight to
  // the stream before the next key.
  field_key(o, "slice");
  if (banner && !at.beyond) {
    json_integer(f.out, s.part);
    field_count(o, "slice_count", road.slice_count);
    field_key(o, "slice_text");
    // Parts count from 1 and the texts from 0: part 3 reads slice_text[2].
    json_string(f.out, road.slice_text[s.part - 1], 4);
  } else {
    std::fputs("null", f.out);
    field_null(o, "slice_count");
    field_null(o, "slice_text");
  }
  field_key(o, "pass");
  if (pass && !at.beyond) {
    json_integer(f.out, s.part);
  } else {
    std::fputs("null", f.out);
  }
  field_count(o, "pass_count", road.passes);
  if (copy && !at.beyond) {
    field_count(o, "cycle", copy_cycle(road, at));
    field_integer(o, "char", s.part);
    // A place may cover several steps, from at.step to at.last_step; char and char_last are the
    // parts at its two ends, equal when it is a single step.
    field_integer(o, "char_last", road.steps[at.last_step].part);
    field_integer(o, "code", s.code);
  } else {
    field_null(o, "cycle");
    field_null(o, "char");
    field_null(o, "char_last");
    field_null(o, "code");
  }
  const bool spin = s.kind == StepKind::spin && !at.beyond;
  field_key(o, "wait");
  if (spin) {
    json_integer(f.out, s.wait);
    field_integer(o, "wait_count", s.wait_count);
    field_count(o, "done", at.done);
    field_count(o, "total", s.n);
  } else {
    std::fputs("null", f.out);
    field_null(o, "wait_count");
    field_null(o, "done");
    field_null(o, "total");
  }
  const bool sleep = s.kind == StepKind::sleep && !at.beyond;
  field_key(o, "sleep_s");
  if (sleep) {
    // at.done and s.n count iterations in a spin but time in a sleep, hence the conversion to
    // seconds here and not above.
    json_number(f.out, seconds_of(s.n));
    field_key(o, "slept_s");
    if (at.sleep_known) {
      json_number(f.out, seconds_of(at.done));
    } else {
      // The process is in this sleep, but how much of it has passed is not known; 0 would claim
      // that it has just begun.
      std::fputs("null", f.out);
    }
  } else {
    std::fputs("null", f.out);
    field_null(o, "slept_s");
  }
  field_key(o, "span");
  char first[32];
  char last[32];
  // One size is passed for both buffers, so first and last must stay equally long.
  if (place_span(road, at, first, last, sizeof first)) {
    JsonFields p{f.out, true};
    std::fputc('{', f.out);
    field_text(p, "first", first);
    field_text(p, "last", last);
    std::fputc('}', f.out);
  } else {
    std::fputs("null", f.out);
  }
  std::fputc('}', f.out);
}

void progress(JsonFields& f, const Road& road, const WatchView& v) {
  field_key(f, "step_progress");
  BarFill fill{};
  if (step_fill(road, v.position, v.rate, fill)) {
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    field_number(o, "fraction", fill.fraction);
    field_flag(o, "log_scale", fill.log_scale);
    std::fputc('}', f.out);
  } else {
    std::fputs("null", f.out);
  }
  field_key(f, "run_progress");
  // Without an end to the reduction the run has no total to take a fraction of. Returning here is
  // right only while run_progress is the last key written.
  if (!road.reduction_ends) {
    std::fputs("null", f.out);
    return;
  }
  const RunProgress run = run_progress(road, v);
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  field_number(o, "done_s", run.done_s);
  field_number(o, "total_s", run.total_s);
  field_number(o, "fraction", run.fill.fraction);
  field_flag(o, "log_scale", run.fill.log_scale);
  std::fputc('}', f.out);
}

void forecast(JsonFields& f, const Road& road, const WatchView& v) {
  // The one point from which both the way to the line and every milestone are reckoned, so that
  // the figures agree.
  const RoadPoint now = reached(road, v.position, v.counter);
  const bool paused = process_stopped(v.state);
  field_key(f, "to_line");
  if (!road.reduction_ends) {
    std::fputs("null", f.out);
  } else {
    const ToLine left = to_line(road, now, v.counter);
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    field_count(o, "iterations", left.iterations);
    field_number(o, "sleeps_s", left.sleeps_s);
    std::fputc('}', f.out);
  }
  const double share = forecast_share(v);
  field_key(f, "forecast");
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  field_flag(o, "from_continue", paused);
  field_key(o, "milestones");
  std::fputc('[', f.out);
  bool first = true;
  const Milestones all = milestones(road);
  for (const Milestone& m : all.m) {
    JsonFields e{f.out, true};
    std::fputs(first ? "{" : ",{", f.out);
    first = false;
    field_text(e, "name", m.name);
    field_text(e, "what", m.what);
    // The rate is per CPU second, and the share turns it into one per real second: 2e9 at a share
    // of 0.5 gives 1e9.
    const MilestoneState state = milestone_state(road, now, v.counter, v.rate * share, m.step);
    const bool never = state.never;
    // Stopped: from the continue, dated only by the end of a sleep that runs on.
    const StoppedMilestone stopped = stopped_milestone(road, v.position, m.step, state);
    const bool done = paused ? stopped.done : state.done;
    const double left = paused ? stopped.after_s : state.left_s;
    // never is tested before done, here and below, so a milestone that is never reached gets no
    // time whatever the other fields hold.
    field_text(e, "status", never ? "never" : done ? "done" : "pending");
    // A time left that is not above 0 on a milestone still pending is given as 0, so no forecast
    // lies in the past.
    const double in = never || done ? NAN : left > 0 ? left : 0;
    field_number(e, "in_s", in);
    // For a stopped process the two times have different origins: with real_now 1000, after_s 5
    // and by_s 30, in_s is 5 from the continue while at_unix_s is 1030. For a running one, 5 s
    // left gives 1005.
    const double when = never || done ? NAN : v.real_now + (paused ? stopped.by_s : in);
    field_number(e, "at_unix_s", when);
    field_stamp(e, "at", when);
    std::fputc('}', f.out);
  }
  std::fputs("]}", f.out);
}

}  // namespace

void print_process_json(std::FILE* out, const Road& road, const WatchView& v, const char* kind,
                        double interval_s) {
  JsonFields f{out, true};
  std::fputc('{', out);
  field_text(f, "format", json_format);
  field_text(f, "kind", kind);
  field_integer(f, "pid", v.pid);
  field_key(f, "interval_s");
  if (std::strcmp(kind, "sample") == 0) {
    json_number(out, interval_s);
  } else {
    std::fputs("null", out);
  }
  field_number(f, "sampled_at_unix_s", v.real_now);
  field_stamp(f, "sampled_at", v.real_now);
  process(f, v);
  field_key(f, "rate");
  {
    JsonFields o{out, true};
    std::fputc('{', out);
    field_number(o, "iterations_per_cpu_s", v.rate);
    field_text(o, "source", rate_source_names(v.rate_source).json);
    field_number(o, "interval", v.interval_rate);
    // Only for a count that was read: an estimated one is itself made from the rate, and dividing
    // it by the CPU time would merely give that back. 6e9 iterations in 3 CPU seconds give 2e9.
    field_number(
        o, "since_start",
        v.exact && v.cpu_s > 0 && v.counter > 0 ? static_cast<double>(v.counter) / v.cpu_s : NAN);
    std::fputc('}', out);
  }
  field_key(f, "cpu_share");
  {
    JsonFields o{out, true};
    std::fputc('{', out);
    // The share the forecast below is made at, from the same call, so a reader can repeat its
    // arithmetic.
    field_number(o, "fraction", forecast_share(v));
    field_text(o, "source", share_name(v.share_source));
    std::fputc('}', out);
  }
  // A run that could not be identified is still placed, on this tool's own road; run.match tells
  // the reader so. The count test keeps position from indexing the empty road of a plan that could
  // not be played.
  const bool placed = v.run != RunMatch::other && road.count > 0;
  field_flag(f, "placed", placed);
  if (placed) {
    position(f, road, v.position);
    progress(f, road, v);
    forecast(f, road, v);
  } else {
    // These are the keys that the three calls above write; a key added to one of them at this
    // level needs its null here.
    field_null(f, "position");
    field_null(f, "step_progress");
    field_null(f, "run_progress");
    field_null(f, "to_line");
    field_null(f, "forecast");
  }
  std::fputs("}\n", out);
}

void print_watch_json_start(std::FILE* out, int pid, double interval_s) {
  JsonFields f{out, true};
  std::fputc('{', out);
  field_text(f, "format", json_format);
  field_text(f, "kind", "watch");
  field_integer(f, "pid", pid);
  field_number(f, "interval_s", interval_s);
  std::fputs("}\n", out);
}

// A process found ending before the first sample is shown gets this object alone, with no opening
// one before it.
void print_watch_json_end(std::FILE* out, int pid, bool ended) {
  JsonFields f{out, true};
  std::fputc('{', out);
  field_text(f, "format", json_format);
  field_text(f, "kind", "end");
  field_integer(f, "pid", pid);
  field_text(f, "reason", ended ? "process-ended" : "watch-ended");
  std::fputs("}\n", out);
}
