/*
 * Writes a run plan to a stream as one JSON object, in a single pass with nothing buffered here,
 * so the order of the calls is the order of the keys. print_plan_json opens the outer object and
 * hands its JsonFields to a helper for each larger section; the helper writes its key there, then
 * its value. Braces and brackets are put by hand, so each path through a helper has to close what
 * it opened. Times are worked out on the way from counted sleeps and iterations and the rates in
 * the options. What follows the reduction is written only when the reduction ends.
 */
#include "plan/plan_json.h"

#include <cstring>

#include "format/json_out.h"
#include "plan/plan_pacing.h"
#include "plan/run_words.h"

namespace {

void rate(JsonFields& f, const char* name, const ReportRate& r) {
  field_key(f, name);
  // A nested object gets a JsonFields of its own, because f keeps the state of the object around
  // it; sharing one would mix up the separators of the two levels.
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  field_number(o, "iterations_per_s", r.rate);
  field_text(o, "source", r.source == RateSource::given ? "given" : "measured");
  field_text(o, "note", r.note);
  field_text(o, "spread", r.spread);
  std::fputc('}', f.out);
}

void banner(JsonFields& f, const RunPlan& plan, double spin) {
  field_key(f, "banner");
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  field_count(o, "slice_count", plan.slice_count);
  field_count(o, "bytes", plan.banner_bytes);
  field_number(o, "start_s", start_seconds(plan.banner, spin));
  field_number(o, "end_s", end_seconds(plan.banner, spin));
  field_count(o, "sleep_us", plan.banner.sleep_us);
  field_count(o, "iterations", plan.banner.iterations);
  field_number(o, "busy_s", iteration_seconds(plan.banner.iterations, spin));
  field_key(o, "slices");
  std::fputc('[', f.out);
  for (std::size_t k = 0; k < plan.slice_count; ++k) {
    const PlanSlice& sl = plan.slices[k];
    JsonFields s{f.out, true};
    // Array elements are not fields, so the comma between them is written by hand: none before the
    // first, one before each later element.
    std::fputs(k == 0 ? "{" : ",{", f.out);
    // Slices are numbered from 1 here, while the characters of the copy loop are numbered from 0.
    field_integer(s, "slice", static_cast<long long>(k + 1));
    field_number(s, "start_s", start_seconds(sl.span, spin));
    field_count(s, "sleep_us", sl.span.sleep_us);
    field_key(s, "waits");
    std::fputc('[', f.out);
    for (std::uint8_t j = 0; j < sl.wait_count; ++j) {
      std::fputs(j == 0 ? "" : ",", f.out);
      json_count(f.out, sl.waits[j]);
    }
    std::fputc(']', f.out);
    field_count(s, "iterations", sl.span.iterations);
    field_number(s, "busy_s", iteration_seconds(sl.span.iterations, spin));
    field_number(s, "arrives_s", end_seconds(sl.span, spin));
    field_key(s, "text");
    // The slice's text is a stretch of plan.output given by start and length, with no terminator
    // after it: out_first 10 and out_count 4 give bytes 10 to 13.
    json_string(f.out, plan.output + sl.out_first, sl.out_count);
    std::fputc('}', f.out);
  }
  std::fputs("]}", f.out);
}

void reduction(JsonFields& f, const ReductionPlan& r, double spin) {
  field_key(f, "reduction");
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  field_number(o, "start_s", start_seconds(r.span, spin));
  field_count(o, "passes", r.passes);
  field_flag(o, "ends", r.ends);
  field_count(o, "sleep_us", r.span.sleep_us);
  field_key(o, "first_pass_waits");
  std::fputc('[', f.out);
  // Summed while the waits are printed, so that the busy time below covers the first pass alone:
  // waits of 3, 5 and 2 make 10 iterations. The iterations field further down takes the whole span
  // instead.
  WideCount first = 0;
  for (std::uint8_t j = 0; j < r.first_wait_count; ++j) {
    std::fputs(j == 0 ? "" : ",", f.out);
    json_count(f.out, r.first_waits[j]);
    first += r.first_waits[j];
  }
  std::fputc(']', f.out);
  field_number(o, "first_pass_busy_s", iteration_seconds(first, spin));
  field_count(o, "iterations", r.span.iterations);
  field_number(o, "busy_s", iteration_seconds(r.span.iterations, spin));
  // Exactly one of end_s and never_ends is null, and both keys are present either way, so a script
  // can test either one.
  field_key(o, "end_s");
  if (r.ends) {
    json_number(f.out, end_seconds(r.span, spin));
  } else {
    std::fputs("null", f.out);
  }
  field_key(o, "never_ends");
  if (r.ends) {
    std::fputs("null", f.out);
  } else {
    JsonFields n{f.out, true};
    std::fputc('{', f.out);
    // This figure comes from the constant pass_limit, not from r.passes.
    field_count(n, "stopped_at_pass", pass_limit + 1);
    field_flag(n, "w0_below_w2", r.start_words[0] < r.start_words[2]);
    field_flag(n, "w1_below_w2", r.start_words[1] < r.start_words[2]);
    std::fputc('}', f.out);
  }
  std::fputc('}', f.out);
}

// These strings are values that scripts compare, so changing one changes the document's layout.
// The switch has no default label, which lets a compiler warn about an enumerator without a case;
// a value outside the list gives "unknown".
const char* outcome_name(InputOutcome outcome) {
  switch (outcome) {
    case InputOutcome::text:
      return "text";
    case InputOutcome::empty_file:
      return "empty-file";
    case InputOutcome::no_path:
      return "no-path";
    case InputOutcome::cannot_open:
      return "cannot-open";
    case InputOutcome::read_failed:
      return "read-failed";
    case InputOutcome::fifo:
      return "fifo";
    case InputOutcome::pipe:
      return "pipe";
    case InputOutcome::would_wait:
      return "would-wait";
    case InputOutcome::not_reached:
      return "not-reached";
  }
  return "unknown";
}

void input(JsonFields& f, const InputPlan& in, double when) {
  field_key(f, "input");
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  field_number(o, "at_s", when);
  field_text(o, "outcome", outcome_name(in.outcome));
  // errno_value is turned into a message for these two outcomes only; for the others a null
  // pointer is passed, so a leftover number is never shown as an error.
  const bool failed =
      in.outcome == InputOutcome::cannot_open || in.outcome == InputOutcome::read_failed;
  field_text(o, "error", failed ? std::strerror(in.errno_value) : nullptr);
  field_count(o, "bytes_read", in.bytes_read);
  field_count(o, "text_bytes", in.length);
  std::fputc('}', f.out);
}

void copy_loop(JsonFields& f, const CopyPlan& copy, const ReportOptions& options, double when) {
  const double spin = options.spin.rate;
  const double xor_rate = options.xor_wait.rate;
  field_key(f, "copy_loop");
  JsonFields o{f.out, true};
  std::fputc('{', f.out);
  field_number(o, "start_s", when);
  field_count(o, "cycle_characters", cycle_length);
  field_count(o, "cycle_sleep_us", copy.cycle.sleep_us);
  field_count(o, "spin_iterations", copy.spin_iterations);
  field_number(o, "spin_s", iteration_seconds(copy.spin_iterations, spin));
  field_count(o, "xor_iterations", copy.xor_iterations);
  field_number(o, "xor_s", iteration_seconds(copy.xor_iterations, xor_rate));
  field_number(o, "cycle_s", cycle_seconds(copy, spin, xor_rate));
  field_key(o, "characters");
  if (!options.characters) {
    // Writes the value of "characters" and also closes the copy_loop object, since the return
    // skips the closing at the end.
    std::fputs("null}", f.out);
    return;
  }
  std::fputc('[', f.out);
  // Running sum of the times of the characters before this one: if the first two take 0.5 s and
  // 0.25 s, the first three start at 0, 0.5 and 0.75. It is raised after the element is written,
  // so each shows its start and not its end.
  double starts = 0;
  for (std::size_t pos = 0; pos < cycle_length; ++pos) {
    const CopyCharacter& ch = copy.characters[pos];
    // The code may be negative, and the cast gives back its byte: -61 becomes 0xC3. The lone byte
    // has no terminator, hence the length of 1 below.
    const char byte = static_cast<char>(ch.code);
    const double takes = copy_seconds(ch, spin, xor_rate);
    JsonFields c{f.out, true};
    std::fputs(pos == 0 ? "{" : ",{", f.out);
    field_integer(c, "position", static_cast<long long>(pos));
    field_key(c, "char");
    json_string(f.out, &byte, 1);
    field_integer(c, "code", ch.code);
    field_number(c, "start_in_cycle_s", starts);
    field_count(c, "sleep_us", ch.span.sleep_us);
    field_count(c, "spin_iterations", ch.spin_iterations);
    field_count(c, "xor_iterations", ch.xor_iterations);
    field_number(c, "takes_s", takes);
    std::fputc('}', f.out);
    starts += takes;
  }
  std::fputs("]}", f.out);
}

// The caller keeps track of the commas: first must be true for the opening element of the array
// and false for the rest.
void milestone(std::FILE* out, bool first, RunMilestone which, double seconds) {
  const MilestoneWords& words = milestone_words(which);
  JsonFields m{out, true};
  std::fputs(first ? "{" : ",{", out);
  field_text(m, "mark", words.mark);
  field_text(m, "what", words.words);
  field_number(m, "at_s", seconds);
  std::fputc('}', out);
}

}  // namespace

// Write errors are not reported from here, so a caller that cares has to check the stream
// afterwards.
void print_plan_json(std::FILE* out, const RunPlan& plan, const ReportOptions& options) {
  const double spin = options.spin.rate;
  const ReductionPlan& r = plan.reduction;
  JsonFields f{out, true};
  std::fputc('{', out);
  field_text(f, "format", json_format);
  field_text(f, "kind", "plan");
  field_text(f, "file", options.path);
  field_key(f, "rates");
  {
    JsonFields o{out, true};
    std::fputc('{', out);
    // A measured rate has a spread line; a given one has none.
    rate(o, "spin_wait", options.spin);
    rate(o, "xor_wait", options.xor_wait);
    std::fputc('}', out);
  }
  field_key(f, "opening_sleep");
  {
    JsonFields o{out, true};
    std::fputc('{', out);
    field_number(o, "start_s", 0);
    field_count(o, "sleep_us", plan.opening.sleep_us);
    field_number(o, "seconds", length_seconds(plan.opening, spin));
    std::fputc('}', out);
  }
  banner(f, plan, spin);
  field_key(f, "long_sleep");
  {
    JsonFields o{out, true};
    std::fputc('{', out);
    field_number(o, "start_s", start_seconds(plan.long_sleep, spin));
    field_count(o, "sleep_us", plan.long_sleep.sleep_us);
    // Taken from the sleep alone, without a rate, unlike the seconds of the opening sleep.
    field_number(o, "seconds", seconds_of(plan.long_sleep.sleep_us));
    std::fputc('}', out);
  }
  reduction(f, r, spin);
  // Meaningful only when r.ends is true; each use below is under that condition.
  const double line_at = end_seconds(r.span, spin);
  field_key(f, "line");
  if (r.ends) {
    JsonFields o{out, true};
    std::fputc('{', out);
    field_number(o, "at_s", line_at);
    field_key(o, "text");
    // The line follows the banner directly in plan.output: with banner_bytes 120 and line_length
    // 30 it is bytes 120 to 149.
    json_string(out, plan.output + plan.banner_bytes, plan.line_length);
    std::fputc('}', out);
    input(f, plan.input, line_at);
    copy_loop(f, plan.copy, options, line_at);
  } else {
    std::fputs("null", out);
    // The keys stay in the document when the reduction never ends, so its set of top-level keys is
    // the same for every plan.
    field_text(f, "input", nullptr);
    field_text(f, "copy_loop", nullptr);
  }
  field_key(f, "milestones");
  std::fputc('[', out);
  milestone(out, true, RunMilestone::banner_ends, end_seconds(plan.banner, spin));
  milestone(out, false, RunMilestone::reduction_begins, start_seconds(r.span, spin));
  // The array has three elements when the reduction ends and two otherwise, so readers should look
  // for a mark rather than count on a position.
  if (r.ends) {
    milestone(out, false, RunMilestone::line_appears, line_at);
  }
  std::fputc(']', out);
  field_flag(f, "rows_missing", plan.log_overflowed);
  std::fputs("}\n", out);
}
