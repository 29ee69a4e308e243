/*
 * Prints a finished RunPlan as text and changes nothing in it, so one plan can be printed at
 * several rates. The plan holds microseconds slept and iterations counted; seconds appear only
 * here, when the helpers of plan_run divide by the rates in ReportOptions. print_plan hands a
 * line-breaking stream to print_plan_lines, which calls one printer per stage in the order of the
 * run. Whether the reduction ends decides the second half: if it does, the line, the input and the
 * copy loop follow, otherwise a sentence says they are never reached. The axis comes last, because
 * that choice also settles which marks it carries.
 */
#include "plan/plan_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "format/wrapped_stream.h"
#include "plan/plan_pacing.h"
#include "plan/run_words.h"

namespace {

// The path must not be null, since strlen reads it. It goes through print_text and not a %s, which
// is why sentences that name a file are printed in pieces around this call.
void print_path(std::FILE* out, const char* path) { print_text(out, path, std::strlen(path)); }

// One row per slice, each timed from its own span, whose start already holds all the sleeps and
// iterations before it. The rows therefore need no running sum here.
void print_banner(std::FILE* out, const RunPlan& plan, double rate) {
  std::fprintf(out, "Banner: %zu slices, %zu bytes, from %s to %s\n", plan.slice_count,
               plan.banner_bytes, duration(start_seconds(plan.banner, rate)).s,
               duration(end_seconds(plan.banner, rate)).s);
  // The columns fit 79 at the rates of real machines: two or three waits
  // of up to ten digits, times of up to ten characters ("1.2 min", "3.4
  // days").
  std::fprintf(out, "  %2s %-10s %8s  %-22s %-10s %-10s %s\n", "#", "starts", "sleep us",
               "busy-wait iterations", "waits take", "arrives", "text");
  for (std::size_t k = 0; k < plan.slice_count; ++k) {
    const PlanSlice& sl = plan.slices[k];
    // Starts as an empty string, so a slice without busy waits still prints a blank column. Waits
    // of 5 and 7 become "5 + 7". snprintf returns the length it wanted, so used must stay below
    // the buffer's size for the subtraction to hold: three waits of 20 digits with their
    // separators take 66 characters.
    char waits[96] = "";
    std::size_t used = 0;
    for (std::uint8_t j = 0; j < sl.wait_count; ++j) {
      used += static_cast<std::size_t>(std::snprintf(waits + used, sizeof waits - used, "%s%llu",
                                                     j == 0 ? "" : " + ",
                                                     static_cast<unsigned long long>(sl.waits[j])));
    }
    // The slice's text is cut out of the captured output by offset and length; it has no
    // terminator of its own there, so format_text is given the count.
    Figure text{};
    format_text(plan.output + sl.out_first, sl.out_count, text.s, sizeof text.s);
    std::fprintf(out, "  %2zu %-10s %8llu  %-22s %-10s %-10s %s\n", k + 1,
                 duration(start_seconds(sl.span, rate)).s,
                 static_cast<unsigned long long>(sl.span.sleep_us), waits,
                 duration(iteration_seconds(sl.span.iterations, rate)).s,
                 duration(end_seconds(sl.span, rate)).s, text.s);
  }
  std::fprintf(out, "  in all: sleeps %llu us (%s), busy waits %s iterations (%s)\n\n",
               static_cast<unsigned long long>(plan.banner.sleep_us),
               duration(static_cast<double>(plan.banner.sleep_us) / 1e6).s,
               count(plan.banner.iterations).s,
               duration(iteration_seconds(plan.banner.iterations, rate)).s);
}

// The number of passes is the number of sleeps recorded in the reduction, as each pass begins with
// one. The first pass's waits are those between the first sleep and the second.
void print_reduction(std::FILE* out, const ReductionPlan& r, double rate) {
  std::fprintf(out, "Message block: the reduction, from %s\n",
               duration(start_seconds(r.span, rate)).s);
  std::fprintf(out, "  %u %s, each beginning with a sleep (%llu us in all)\n", r.passes,
               noun(r.passes, "pass", "passes"), static_cast<unsigned long long>(r.span.sleep_us));
  if (r.first_wait_count > 0) {
    // The first wait is made a WideCount before the addition, so the sum is not formed in the type
    // of the waits themselves. The second is added only when it was counted.
    const WideCount first =
        WideCount{r.first_waits[0]} + (r.first_wait_count == 2 ? r.first_waits[1] : 0);
    char words[160];
    first_pass_words(r.first_waits, r.first_wait_count, duration(iteration_seconds(first, rate)).s,
                     words, sizeof words);
    std::fprintf(out, "  %s\n", words);
  }
  // The recorder ends the run before it stores the sleep of pass 66, so the span covers the 65
  // passes before it. That is why the text names pass 66 but totals the earlier ones, and why no
  // end time is given. The start words are compared as signed numbers, and one equal to w2 counts
  // as "at or above".
  if (!r.ends) {
    std::fprintf(out,
                 "  NEVER ENDS: pass %u began with w0 and w1 still apart. w0 starts %s w2 and w1 "
                 "%s it, so they settle one apart and the run never gets past this point.\n"
                 "  Busy waits of the first %u passes: %s iterations (%s)\n\n",
                 pass_limit + 1, r.start_words[0] < r.start_words[2] ? "below" : "at or above",
                 r.start_words[1] < r.start_words[2] ? "below" : "at or above", r.passes,
                 count(r.span.iterations).s,
                 duration(iteration_seconds(r.span.iterations, rate)).s);
    return;
  }
  std::fprintf(out, "  all passes: busy waits of %s iterations (%s); ends at %s\n\n",
               count(r.span.iterations).s, duration(iteration_seconds(r.span.iterations, rate)).s,
               duration(end_seconds(r.span, rate)).s);
}

// Each case completes a sentence on the line begun here, and the blank line after the switch
// closes it for all of them. options.path must be the path the plan was made with: the cases that
// print it rely on plan_input having set no_path when there was none.
void print_input(std::FILE* out, const RunPlan& plan, const ReportOptions& options, double when) {
  const InputPlan& in = plan.input;
  std::fprintf(out, "Input read, at %s\n  ", duration(when).s);
  switch (in.outcome) {
    case InputOutcome::text:
      std::fprintf(out, "%zu %s read from ", in.bytes_read, noun(in.bytes_read, "byte", "bytes"));
      print_path(out, options.path);
      std::fprintf(out, "; the text is %zu %s long", in.length, noun(in.length, "byte", "bytes"));
      // The length is strlen of what one read returned, so the two differ only when a zero byte
      // came first. With 10 bytes read and a zero at index 4, the text is 4 long and the position
      // printed, counted from 0, is 4.
      if (in.length < in.bytes_read) {
        std::fprintf(out, " (a zero byte at position %zu ends it)", in.length);
      }
      break;
    case InputOutcome::empty_file:
      print_path(out, options.path);
      std::fprintf(out, " is empty: an empty text");
      break;
    case InputOutcome::no_path:
      std::fprintf(out, "no file named on the command line: an empty text");
      break;
    case InputOutcome::cannot_open:
      print_path(out, options.path);
      // The error number was saved by plan_input when the call failed; errno itself may have
      // changed many times since.
      std::fprintf(out, " cannot be opened (%s): an empty text", std::strerror(in.errno_value));
      break;
    case InputOutcome::read_failed:
      std::fprintf(out, "reading ");
      print_path(out, options.path);
      std::fprintf(out, " fails (%s): an empty text", std::strerror(in.errno_value));
      break;
    case InputOutcome::fifo:
      print_path(out, options.path);
      std::fprintf(out,
                   " is a FIFO: the program waits in open until a writer opens it, then in "
                   "read until the writer writes or closes; what that one read returns is the "
                   "text.\n  Not read here (that would take the writer's bytes): the copy loop "
                   "below is for an empty text");
      break;
    case InputOutcome::pipe:
      print_path(out, options.path);
      std::fprintf(out,
                   " is an anonymous pipe: the program's open returns at once, and its one "
                   "read takes what the writer has written by then (waiting only while the pipe "
                   "is empty and open for writing); that is the text.\n  Not read here (that "
                   "would take the writer's bytes): the copy loop below is for an empty text");
      break;
    case InputOutcome::would_wait:
      std::fprintf(out, "reading ");
      print_path(out, options.path);
      std::fprintf(out,
                   " would wait for data: the program waits in read until some comes, and "
                   "what that one read returns is the text.\n  The copy loop below is for an "
                   "empty text");
      break;
    case InputOutcome::not_reached:
      std::fprintf(out, "never reached");
      break;
  }
  std::fprintf(out, "\n\n");
}

// Spin waits and XOR waits run at different rates, so their counts are kept and timed apart.
// copy.cycle.iterations holds both kinds added together and cannot be turned into seconds with a
// single rate, so it is not used here.
void print_copy(std::FILE* out, const CopyPlan& copy, const ReportOptions& options, double when) {
  const double rate = options.spin.rate;
  const double xor_rate = options.xor_wait.rate;
  std::fprintf(out, "Copy loop, from %s: it NEVER ENDS and writes nothing\n", duration(when).s);
  std::fprintf(out,
               "  one cycle of %zu characters: sleeps %llu us (%s), spin waits %llu iterations "
               "(%s), XOR waits %llu iterations (%s); a cycle takes %s, and every cycle is "
               "the same\n",
               cycle_length, static_cast<unsigned long long>(copy.cycle.sleep_us),
               duration(static_cast<double>(copy.cycle.sleep_us) / 1e6).s,
               static_cast<unsigned long long>(copy.spin_iterations),
               duration(iteration_seconds(copy.spin_iterations, rate)).s,
               static_cast<unsigned long long>(copy.xor_iterations),
               duration(iteration_seconds(copy.xor_iterations, xor_rate)).s,
               duration(cycle_seconds(copy, rate, xor_rate)).s);
  if (!options.characters) {
    std::fprintf(out, "  (--characters shows each character)\n\n");
    return;
  }
  // The copy loop reads a signed char, so a byte from 128 up (a piece of a
  // UTF-8 character, say) has a negative code; its byte's value goes beside
  // it, in a column that only a text with such bytes needs.
  bool high_bytes = false;
  // The whole cycle is looked through before the heading is printed, because the width of the code
  // column depends on it: 4 for plain codes, 16 once a byte value stands beside any of them.
  for (std::size_t pos = 0; pos < cycle_length; ++pos) {
    high_bytes = high_bytes || copy.characters[pos].code < 0;
  }
  // Its times count from the start of the cycle, unlike the report's other
  // times, and its heading says so.
  std::fprintf(out, "  %3s %-6s %-*s  %-9s %8s %10s %9s %s\n", "pos", "char", high_bytes ? 16 : 4,
               "code", "in cycle", "sleep us", "spin waits", "XOR waits", "takes");
  // A character's start is the sum of those before it, each timed at the
  // rate of its own kind of wait.
  double starts = 0;
  for (std::size_t pos = 0; pos < cycle_length; ++pos) {
    const CopyCharacter& ch = copy.characters[pos];
    const char byte = static_cast<char>(ch.code);
    Figure text{};
    format_text(&byte, 1, text.s, sizeof text.s);
    // Timed by copy_seconds and not from the span's length, for the span's iterations mix the two
    // kinds of wait.
    const double takes = copy_seconds(ch, rate, xor_rate);
    char code[32];
    // Both forms must fill the column's width, since the row prints the code with a bare %s. Byte
    // 0xC3 has the code -61 and gives " -61 (byte 0xC3)", 16 characters; in the same table a plain
    // code is padded with 12 spaces.
    if (ch.code < 0) {
      std::snprintf(code, sizeof code, "%4d (byte 0x%02X)", static_cast<int>(ch.code),
                    static_cast<unsigned>(static_cast<unsigned char>(byte)));
    } else {
      std::snprintf(code, sizeof code, high_bytes ? "%4d            " : "%4d",
                    static_cast<int>(ch.code));
    }
    std::fprintf(out, "  %3zu %-6s %s  %-9s %8llu %10llu %9llu %s\n", pos, text.s, code,
                 duration(starts).s, static_cast<unsigned long long>(ch.span.sleep_us),
                 static_cast<unsigned long long>(ch.spin_iterations),
                 static_cast<unsigned long long>(ch.xor_iterations), duration(takes).s);
    starts += takes;
  }
  std::fprintf(out, "\n");
}

// The line that says at what rate a kind of wait is timed, and the spread
// of a measured rate on a line of its own.
void print_rate(std::FILE* out, const char* waits, const ReportRate& r) {
  // A rate chosen for the plan is shown as short as it is: "1 x 10^9".
  std::fprintf(out, "%s are timed at %s iterations a second (%s).\n", waits,
               rate_text(r.rate, RateDigits::shortest).s, r.note);
  if (r.spread != nullptr) {
    std::fprintf(out, "%s\n", r.spread);
  }
}

// The axis runs from 1 s to 10^12 s (some 30000 years), six columns a decade.
constexpr int axis_decades = 12;
constexpr int columns_per_decade = 6;
// 73 columns: 72 steps and one more for the closing tick, so column 0 is 1 s and column 72 is
// 10^12 s.
constexpr int axis_width = axis_decades * columns_per_decade + 1;

// Returns a column from 0 to axis_width - 1 for any input. A minute has a logarithm of about 1.78,
// times 6 is 10.67, so it lands on column 11.
int axis_column(double seconds) {
  // Written as a negation so that a NaN also goes to column 0, along with zero and everything up
  // to one second.
  if (!(seconds > 1)) {
    return 0;
  }
  const double col = std::log10(seconds) * columns_per_decade;
  // The bound is tested before rounding, so that an infinite or huge value never reaches lround.
  return col >= axis_width - 1 ? axis_width - 1 : static_cast<int>(std::lround(col));
}

// The words are only pointed to, so they must outlive the mark.
struct AxisMark {
  char letter;
  double seconds;
  const char* what;
};

// A milestone's mark on the axis, by its letter and words.
AxisMark mark_of(RunMilestone m, double seconds) {
  const MilestoneWords& words = milestone_words(m);
  return {words.mark[0], seconds, words.words};
}

// Marks are placed in the order given, which matters when they collide. The row of letters, the
// ruler and the labels share the same column numbers and the same indent of two; a change to one
// must be made to all.
void print_axis(std::FILE* out, const AxisMark* marks, std::size_t mark_count) {
  std::fprintf(out, "Time axis from the start (log scale, 1 s to 10^12 s)\n");
  char row[axis_width + 1];
  std::memset(row, ' ', axis_width);
  row[axis_width] = '\0';
  for (std::size_t k = 0; k < mark_count; ++k) {
    int col = axis_column(marks[k].seconds);
    // The search stops at the last column, which keeps the write inside the row. A letter already
    // there is replaced, and the list under the axis still names both marks.
    while (col < axis_width - 1 && row[col] != ' ') {
      ++col;  // two marks on one column: the later one moves right
    }
    row[col] = marks[k].letter;
  }
  for (int col = axis_width - 1; col >= 0 && row[col] == ' '; --col) {
    row[col] = '\0';
  }
  std::fprintf(out, "  %s\n  ", row);
  // A plus stands at each power of ten, a dash between them.
  for (int col = 0; col < axis_width; ++col) {
    std::fputc(col % columns_per_decade == 0 ? '+' : '-', out);
  }
  std::fprintf(out, "\n");

  // Labels go on the first of two rows where they do not touch the one
  // before, within the report's columns; a label that would pass them ends
  // at the last column, left of its tick, if there it touches none.
  char labels[2][axis_width + 16];
  constexpr int label_end = static_cast<int>(report_columns) - 2;  // after the indent
  // A label ends at label_end at the latest, so this keeps the copy below clear of each row's
  // terminating zero.
  static_assert(label_end < static_cast<int>(sizeof labels[0]));
  // The first column still free in each row. "1 s" covers columns 0 to 2 and sets it to 4, which
  // leaves a gap of one before the next label.
  int free_from[2] = {0, 0};
  for (auto& line : labels) {
    std::memset(line, ' ', sizeof line - 1);
    line[sizeof line - 1] = '\0';
  }
  for (const NamedTime& tick : named_times) {
    // Breaking off is right only because named_times runs from shortest to longest. 10^6 years is
    // about 3 x 10^13 s, so the loop stops there.
    if (tick.seconds > std::pow(10.0, axis_decades)) {
      break;
    }
    const int len = static_cast<int>(std::strlen(tick.label));
    const int col = std::min(axis_column(tick.seconds), label_end - len);
    // A label that fits in neither row is left out; its place on the ruler remains.
    for (int r = 0; r < 2; ++r) {
      if (col >= free_from[r]) {
        std::memcpy(labels[r] + col, tick.label, static_cast<std::size_t>(len));
        free_from[r] = col + len + 1;
        break;
      }
    }
  }
  for (auto& line : labels) {
    std::size_t end = std::strlen(line);
    while (end > 0 && line[end - 1] == ' ') {
      line[--end] = '\0';
    }
    // A row that received no label prints no line at all.
    if (end > 0) {
      std::fprintf(out, "  %s\n", line);
    }
  }
  // Times at or past the axis's end were all put on the last column, so the list gives the real
  // figure and says that the mark lies beyond.
  for (std::size_t k = 0; k < mark_count; ++k) {
    std::fprintf(out, "  %c  %s: %s%s\n", marks[k].letter, marks[k].what,
                 duration(marks[k].seconds).s,
                 marks[k].seconds >= std::pow(10.0, axis_decades) ? " (beyond the axis)" : "");
  }
}

void print_plan_lines(std::FILE* out, const RunPlan& plan, const ReportOptions& options) {
  const double rate = options.spin.rate;
  if (options.path != nullptr) {
    std::fprintf(out, "%s ", run_of_words);
    print_path(out, options.path);
    std::fprintf(out, "\n");
  } else {
    std::fprintf(out, "%s %s\n", run_of_words, no_file_named_words);
  }
  print_rate(out, "Busy waits", options.spin);
  print_rate(out, "The copy loop's XOR waits", options.xor_wait);
  std::fprintf(out, "Times count from the start of the process.\n\n");

  std::fprintf(out, "Opening sleep, at 0 s: %llu us (%s)\n\n",
               static_cast<unsigned long long>(plan.opening.sleep_us),
               duration(length_seconds(plan.opening, rate)).s);
  print_banner(out, plan, rate);
  std::fprintf(out, "Long sleep, at %s: %llu us (%s)\n\n",
               duration(start_seconds(plan.long_sleep, rate)).s,
               static_cast<unsigned long long>(plan.long_sleep.sleep_us),
               duration(length_seconds(plan.long_sleep, rate)).s);
  const ReductionPlan& r = plan.reduction;
  print_reduction(out, r, rate);

  // Room for the two marks known in either case and the two added when the reduction ends.
  AxisMark marks[4] = {mark_of(RunMilestone::banner_ends, end_seconds(plan.banner, rate)),
                       mark_of(RunMilestone::reduction_begins, start_seconds(r.span, rate))};
  std::size_t mark_count = 2;
  if (r.ends) {
    // The line, the input read and the start of the copy loop all get this one time: the report
    // counts nothing between them.
    const double line_at = end_seconds(r.span, rate);
    Figure line{};
    // The line begins where the banner's bytes stop in the captured output, and line_length
    // already leaves out its newline.
    format_text(plan.output + plan.banner_bytes, plan.line_length, line.s, sizeof line.s);
    std::fprintf(out,
                 "Line, at %s\n  %s and a newline, through puts with no flush: on a terminal "
                 "it shows at once; into a file or a pipe it stays in the stream's buffer, "
                 "as the run never ends\n\n",
                 duration(line_at).s, line.s);
    print_input(out, plan, options, line_at);
    print_copy(out, plan.copy, options, line_at);
    marks[mark_count++] = mark_of(RunMilestone::line_appears, line_at);
    // The one mark that is a length and not a moment. It must be timed with both rates, as the
    // cycle contains both kinds of wait.
    marks[mark_count++] = {'c', cycle_seconds(plan.copy, rate, options.xor_wait.rate),
                           "one copy cycle lasts (a length, repeated for ever after L)"};
  } else {
    std::fprintf(out, "Line: NEVER printed. Input read and copy loop: never reached.\n\n");
  }
  if (plan.log_overflowed) {
    std::fprintf(out,
                 "(the run made more pacing calls than the plan can hold: rows are missing)\n");
  }
  print_axis(out, marks, mark_count);
}

}  // namespace

// Both rates must be above zero, as iteration counts are divided by them. The printers above must
// write only to the stream they are given: text sent straight to out would miss the line breaking
// and could land out of order.
void print_plan(std::FILE* out, const RunPlan& plan, const ReportOptions& options) {
  // The report's sentences are written a line each; the stream breaks those
  // that do not fit a screen of 80 columns.
  print_wrapped(out, report_columns,
                [&](std::FILE* lines) { print_plan_lines(lines, plan, options); });
}
