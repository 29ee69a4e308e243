#include "watch/watch_json.h"

#include <cmath>
#include <cstring>

#include "plan/json_out.h"
#include "plan/plan_json.h"
#include "watch/watch_position.h"

namespace {

bool stopped(char state) { return state == 'T' || state == 't'; }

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

const char* rate_name(RateSource source) {
  switch (source) {
    case RateSource::process:
      return "process";
    case RateSource::given:
      return "given";
    case RateSource::measured:
      return "measured";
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
    const bool unresolved = v.input != nullptr && v.input_path == nullptr;
    field_text(o, "cwd_error", unresolved ? std::strerror(v.cwd_errno) : nullptr);
    std::fputc('}', f.out);
  }
  const char state[] = {v.state, '\0'};
  field_text(f, "state", state);
  field_flag(f, "stopped", stopped(v.state));
  field_number(f, "elapsed_s", v.elapsed_s);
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
      field_null(o, "bytes");
      field_null(o, "write_calls");
      field_text(o, "error", std::strerror(v.io_errno));
    }
    std::fputc('}', f.out);
  }
  field_key(f, "counter");
  {
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    field_count(o, "iterations", v.counter);
    field_flag(o, "exact", v.exact);
    field_text(o, "unread_why", v.exact ? nullptr : v.unread_why);
    std::fputc('}', f.out);
  }
}

// The copy loop's cycle the step is in, from 1: the road holds two cycles
// from copy_first.
WideCount copy_cycle(const Road& road, const Position& at) {
  const bool second = at.step >= road.copy_first + road.cycle_steps;
  return at.cycle + (second ? 2 : 1);
}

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
  field_key(o, "slice");
  if (banner && !at.beyond) {
    json_number(f.out, s.part);
    field_count(o, "slice_count", road.slice_count);
    field_key(o, "slice_text");
    json_string(f.out, road.slice_text[s.part - 1], 4);
  } else {
    std::fputs("null", f.out);
    field_null(o, "slice_count");
    field_null(o, "slice_text");
  }
  field_key(o, "pass");
  if (pass && !at.beyond) {
    json_number(f.out, s.part);
  } else {
    std::fputs("null", f.out);
  }
  field_count(o, "pass_count", road.passes);
  if (copy && !at.beyond) {
    field_count(o, "cycle", copy_cycle(road, at));
    field_number(o, "char", s.part);
    field_number(o, "char_last", road.steps[at.last_step].part);
    field_number(o, "code", s.code);
  } else {
    field_null(o, "cycle");
    field_null(o, "char");
    field_null(o, "char_last");
    field_null(o, "code");
  }
  const bool spin = s.kind == StepKind::spin && !at.beyond;
  field_key(o, "wait");
  if (spin) {
    json_number(f.out, s.wait);
    field_number(o, "wait_count", s.wait_count);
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
    json_number(f.out, seconds_of(s.n));
    field_key(o, "slept_s");
    if (at.sleep_known) {
      json_number(f.out, seconds_of(at.done));
    } else {
      std::fputs("null", f.out);
    }
  } else {
    std::fputs("null", f.out);
    field_null(o, "slept_s");
  }
  field_key(o, "span");
  if (at.first_step < at.last_step && at.last_step < road.count &&
      road.steps[at.first_step].stage != Stage::copy_loop &&
      !same_place(road.steps[at.first_step], road.steps[at.last_step])) {
    char first[32];
    char last[32];
    label_place(road.steps[at.first_step], first, sizeof first);
    label_place(road.steps[at.last_step], last, sizeof last);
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
  const Position& at = v.position;
  const RoadStep& s = road.steps[at.step];
  field_key(f, "step_progress");
  BarFill fill{};
  bool shown = true;
  if (s.kind == StepKind::spin && s.n > 0 && !at.beyond) {
    fill = bar_fill(static_cast<double>(at.done), static_cast<double>(s.n),
                    static_cast<double>(s.n) / v.rate);
  } else if (s.kind == StepKind::sleep && at.sleep_known && s.n > 0) {
    fill = bar_fill(static_cast<double>(at.done), static_cast<double>(s.n), 0);
  } else {
    shown = false;
  }
  if (shown) {
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    field_number(o, "fraction", fill.fraction);
    field_flag(o, "log_scale", fill.log_scale);
    std::fputc('}', f.out);
  } else {
    std::fputs("null", f.out);
  }
  field_key(f, "run_progress");
  if (!road.reduction_ends) {
    std::fputs("null", f.out);
    return;
  }
  const RoadPoint now = reached(road, at, v.counter);
  const RoadPoint line = step_start(road, road.line_step);
  const double done = seconds_of(now.slept_us) + static_cast<double>(now.spun) / v.rate;
  const double total = seconds_of(line.slept_us) + static_cast<double>(line.spun) / v.rate;
  const BarFill run = bar_fill(done, total, total);
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  field_number(o, "done_s", done);
  field_number(o, "total_s", total);
  field_number(o, "fraction", run.fraction);
  field_flag(o, "log_scale", run.log_scale);
  std::fputc('}', f.out);
}

void forecast(JsonFields& f, const Road& road, const WatchView& v) {
  const RoadPoint now = reached(road, v.position, v.counter);
  const bool paused = stopped(v.state);
  field_key(f, "to_line");
  if (!road.reduction_ends) {
    std::fputs("null", f.out);
  } else {
    const RoadPoint line = step_start(road, road.line_step);
    const WideCount to_go = line.spun > v.counter ? line.spun - v.counter : 0;
    JsonFields o{f.out, true};
    std::fputc('{', f.out);
    field_count(o, "iterations", to_go);
    field_number(o, "sleeps_s",
                 line.slept_us > now.slept_us ? seconds_of(line.slept_us - now.slept_us) : 0);
    std::fputc('}', f.out);
  }
  const double share = v.cpu_share > 0 && v.cpu_share <= 1 ? v.cpu_share : 1;
  field_key(f, "forecast");
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  field_flag(o, "from_continue", paused);
  field_key(o, "milestones");
  const struct {
    const char* name;
    const char* what;
    std::size_t step;
  } milestones[] = {{"banner-ends", "the banner ends", road.banner_end},
                    {"reduction-begins", "the reduction begins", road.reduction_first},
                    {"line-appears", "the line appears", road.line_step},
                    {"copy-loop-begins", "the copy loop begins", road.copy_first}};
  std::fputc('[', f.out);
  bool first = true;
  for (const auto& m : milestones) {
    JsonFields e{f.out, true};
    std::fputs(first ? "{" : ",{", f.out);
    first = false;
    field_text(e, "name", m.name);
    field_text(e, "what", m.what);
    const bool never = m.step >= road.count || (!road.reduction_ends && m.step >= road.line_step);
    const double left = never ? NAN : seconds_until(now, step_start(road, m.step), v.rate * share);
    const bool done = !never && v.counter >= road.steps[m.step].start_iterations && left <= 0;
    field_text(e, "status", never ? "never" : done ? "done" : "pending");
    const double in = never || done ? NAN : left > 0 ? left : 0;
    field_number(e, "in_s", in);
    const double when = paused ? NAN : v.real_now + in;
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
  field_number(f, "pid", v.pid);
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
    field_text(o, "source", rate_name(v.rate_source));
    field_number(o, "interval", v.interval_rate);
    field_number(
        o, "since_start",
        v.exact && v.cpu_s > 0 && v.counter > 0 ? static_cast<double>(v.counter) / v.cpu_s : NAN);
    std::fputc('}', out);
  }
  field_key(f, "cpu_share");
  {
    JsonFields o{out, true};
    std::fputc('{', out);
    field_number(o, "fraction", v.cpu_share > 0 && v.cpu_share <= 1 ? v.cpu_share : 1);
    field_text(o, "source", share_name(v.share_source));
    std::fputc('}', out);
  }
  const bool placed = v.run != RunMatch::other && road.count > 0;
  field_flag(f, "placed", placed);
  if (placed) {
    position(f, road, v.position);
    progress(f, road, v);
    forecast(f, road, v);
  } else {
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
  field_number(f, "pid", pid);
  field_number(f, "interval_s", interval_s);
  std::fputs("}\n", out);
}

void print_watch_json_end(std::FILE* out, int pid, bool process_ended) {
  JsonFields f{out, true};
  std::fputc('{', out);
  field_text(f, "format", json_format);
  field_text(f, "kind", "end");
  field_number(f, "pid", pid);
  field_text(f, "reason", process_ended ? "process-ended" : "watch-ended");
  std::fputs("}\n", out);
}
