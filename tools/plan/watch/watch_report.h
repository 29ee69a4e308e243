// What quillobrantix-plan --pid prints about a running program: the report
// for people, and the one-line sample of --watch for logs and plots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "format/format.h"
#include "plan/run_road.h"
#include "plan/run_words.h"
#include "watch/watch_position.h"
#include "watch/watch_view.h"

// A progress bar's filling: linear, or on a log scale where the linear one
// would stay empty for a long time (more than an hour in all).
struct BarFill {
  double fraction;  // 0 to 1
  bool log_scale;
};

inline constexpr int bar_width = 40;

// Returns: the bar for done of total units, where the whole takes
// total_seconds. The log scale places done at log(1 + done) / log(1 +
// total).
BarFill bar_fill(double done, double total, double total_seconds);

// Writes "[####......]", bar_width cells between brackets.
void format_bar(const BarFill& fill, char* out, std::size_t size);

// The same with `cells` cells; "" where out cannot hold them.
void format_bar(const BarFill& fill, int cells, char* out, std::size_t size);

// What the report and the JSON document both say of a sample, worked out
// once for both.

// Returns: the copy loop's cycle the step is in, counting from 1: the road
// holds two cycles from copy_first.
WideCount copy_cycle(const Road& road, const Position& at);

// Returns: the share of a CPU the forecast counts on, a whole one where the
// sample has none in (0, 1].
double forecast_share(const WatchView& view);

// How far apart the busy waits of one build run from one wait to the next,
// relatively: up to about 10 % (docs/performance.md, "The loops"). A
// forecast's rate is taken to be off by as much.
inline constexpr double busy_wait_spread = 0.10;

// Returns: how far the rate a forecast takes may be off, relatively: the
// busy waits' own spread, or how far the rate over the last interval stands
// from it, if that is more.
double forecast_spread(const WatchView& view);

// Returns: seconds either way the moment a step begins may be off, forecast
// from now at rate (iterations per second of real time): its busy waits'
// time times spread (its sleeps are timed exactly); NaN for no step.
double forecast_uncertainty(const Road& road, const RoadPoint& now, double rate, double spread,
                            std::size_t step);

// Returns: the names of a rate's source, as the JSON document and as the
// report's "Rate:" line write them.
SourceWords rate_source_names(RateSource source);

// The bar of the current step: false when it has none (a write, a sleep of
// unknown progress, the reduction past the plan).
bool step_fill(const Road& road, const Position& at, double rate, BarFill& fill);

// The run up to the line in seconds at the view's rate; only for a road
// whose reduction ends.
struct RunProgress {
  double done_s;
  double total_s;
  BarFill fill;
};
RunProgress run_progress(const Road& road, const WatchView& view);

// What is left up to the line from now: iterations and seconds of sleeps.
struct ToLine {
  WideCount iterations;
  double sleeps_s;
};
ToLine to_line(const Road& road, const RoadPoint& now, WideCount counter);

// The forecast's milestones, with their names in the JSON document and in
// words, and where each stands: never reached, done, or left seconds away
// at rate (NaN when never).
struct Milestone {
  const char* name;
  const char* what;
  std::size_t step;
};
inline constexpr std::size_t milestone_count = run_milestone_count;
struct Milestones {
  Milestone m[milestone_count];
};
Milestones milestones(const Road& road);
struct MilestoneState {
  bool never;
  bool done;
  double left_s;
};
MilestoneState milestone_state(const Road& road, const RoadPoint& now, WideCount counter,
                               double rate, std::size_t step);

// A stopped process's sleep runs on in the kernel (nanosleep keeps its end
// across a stop), while its busy waits, and every later step, wait for it to
// be continued. For the milestone at `step`, in the state milestone_state
// gives it from a position: done only once the position is at that step or
// past it (at the end of a sleep whose time is up it is not); else after_s,
// the seconds it comes after the process is continued once that sleep's time
// is up, and by_s, the seconds from the sample it comes by if it is continued
// before then (its sleep's time still to run and after_s), NaN when no sleep
// runs on (it is in none, or its time is up).
struct StoppedMilestone {
  bool done;
  double after_s;
  double by_s;
};
StoppedMilestone stopped_milestone(const Road& road, const Position& at, std::size_t step,
                                   const MilestoneState& state);

// Writes the labels of the first and the last place a position may be in;
// false when they are one place, or the copy loop's, which has no span.
bool place_span(const Road& road, const Position& at, char* first, char* last, std::size_t size);

// Writes the step the process is at, in words: "banner slice 4 of 18 ("o
// Qu"): busy wait 2 of 2, 123 of 1968250991 iterations done", and so on.
void describe_place(const Road& road, const Position& at, char* out, std::size_t size);

// Writes the other places its figures allow, where there are some: "or
// banner slice 5 of 18 ("illo") (its figures cannot tell which)", or "or
// anywhere from A to B (...)". Returns: false, out empty, when the
// position is one place.
bool describe_other_places(const Road& road, const Position& at, char* out, std::size_t size);

// Writes where the process is, in words, as the report's Now line says it:
// its step and, after "; ", the other places its figures allow.
void describe_position(const Road& road, const Position& at, char* out, std::size_t size);

// The same in two parts: the place, and the other places its figures allow
// ("or anywhere from ... to ...", empty when there are none), which
// describe_position joins with "; ".
inline constexpr std::size_t place_others_capacity = 320;
void describe_place(const Road& road, const Position& at, char* place, std::size_t place_size,
                    char* others, std::size_t others_size);

// Which of the report's lines a line is, as it is written: what a small
// screen keeps of it goes by this (frame_line_rank), and a line keeps its
// rows on a screen by it (FrameLayout). other: a line of none of these
// kinds, or a row that goes on the one before it in the text.
enum class ReportLine : std::uint8_t {
  title,  // "Watching process ..."
  now,
  this_step,
  forecast,
  banner_ends,  // the forecast's milestones, in the order of milestones()
  reduction_begins,
  line_appears,
  copy_loop_begins,
  line_never,
  not_placed,
  process,
  state,
  the_run,
  iterations,
  rate,
  counter,
  started,
  input_file,
  counter_unread,
  executable,
  build,
  run,
  cpu_time,
  output,
  cpu_share,
  position_from,
  other,
  blank,
};
inline constexpr std::size_t report_line_kinds = 28;

struct Frame;

// The full report. With a frame (out being open_frame's stream on it),
// each line is marked with its kind as it is written.
void print_watch_report(std::FILE* out, const Road& road, const WatchView& view,
                        Frame* frame = nullptr);

// The same facts in fewer rows, for a watch's screen: the state with the
// start, the CPU time with the output, the counter said by the Iterations
// line or, estimated, by the estimate's lines, the CPU share without how it
// is worked out, and bars half as wide; each line marked in the frame.
void print_watch_screen(std::FILE* out, Frame& frame, const Road& road, const WatchView& view);

// The names of the fields of print_watch_line, as a comment line.
void print_watch_header(std::FILE* out, int pid, double interval_s);

// One line of fixed fields: time, elapsed, state, stage, position,
// iterations, rate over the interval, rate since the start, exact or
// estimated.
void print_watch_line(std::FILE* out, const Road& road, const WatchView& view);

// Returns: the stage's name as print_watch_line writes it.
const char* stage_name(Stage stage);

// Returns: whether two steps are one place as a person names it: a banner
// slice (its waits and its write), the sleep before one, a reduction pass.
bool same_place(const RoadStep& a, const RoadStep& b);

// Writes the label of a step's place as print_watch_line's span names it:
// slice-4, sleep-5 (the sleep before slice 5), pass-1, line, input, ...
void label_place(const RoadStep& s, char* out, std::size_t size);

// A report as lines, for a screen of a given size. Each line keeps its
// first frame_line_capacity bytes and notes that it had more; lines past
// frame_max_lines join the last one, so nothing is lost without a mark.
inline constexpr std::size_t frame_line_capacity = 1024;
inline constexpr std::size_t frame_max_lines = 64;

struct FrameLine {
  char text[frame_line_capacity];
  std::size_t length;
  ReportLine line;  // its kind, as marked when it was written
  bool cut;         // the line was longer than what text holds
  bool continues;   // it goes on the line before: wrapped, or a row held for it
};

struct Frame {
  FrameLine lines[frame_max_lines];
  std::size_t count;
  bool line_open;   // the last line has had no newline yet
  ReportLine next;  // the kind of the next line begun
};

// Returns: a stream that writes into the frame, emptied first; null when one
// cannot be opened. The frame takes what is written up to fclose. A line
// not marked is of kind other.
std::FILE* open_frame(Frame& frame);

// Marks the next line begun on out, open_frame's stream on frame, as of
// that kind.
void mark_frame_line(std::FILE* out, Frame& frame, ReportLine line);

// How much a line of that kind is worth on a small screen: 0 for what a
// watch is for (the title with the process ID, Now with its bar, the
// forecast), up to 4 for blank lines.
int frame_line_rank(ReportLine line);

// The rows each known line (of a kind but other and blank) of a watch's
// screen has taken so far at its
// width, in the order of the screen, so that a line that takes fewer rows
// in a later sample, or is not there at all (the bar of a step that has
// none), leaves its rows empty instead of moving the lines below it.
inline constexpr std::size_t frame_known_lines = 32;
struct FrameLayout {
  std::size_t columns;  // the width its rows were counted at
  std::size_t count;
  struct Held {
    ReportLine line;
    std::size_t rows;
  } held[frame_known_lines];
};

// The most rows a line takes: one longer is cut there (a command line of
// thousands of bytes), so that it cannot take the screen from the others.
inline constexpr std::size_t frame_line_rows = 4;

// Writes into out the lines of in, each wider than `columns` wrapped as a
// report on a terminal is (format/wrapped_stream.h: at spaces outside quotes
// and figures, each continuation two spaces further in), a word longer than
// the row broken at its end. With a layout, each known line takes at least
// the rows it took before at that width, and a known line that is missing
// leaves as many empty rows where it was, these rows going on the line
// before; the layout takes the rows of this frame. What does not fit in
// out's lines joins its last one, marked cut.
void wrap_frame(const Frame& in, std::size_t columns, FrameLayout* layout, Frame& out);

// Which lines of a frame are shown.
struct FrameFit {
  bool shown[frame_max_lines];
  // Shown, and the line goes on in a row that is not: it ends in "...".
  bool cut[frame_max_lines];
};

// Chooses the rows to show on `rows` lines (no limit when rows is 0): a
// line with the rows that continue it is one, of its first row's rank
// (frame_line_rank of its kind).
// Ranks from 0 up, whole while they fit, then lines of the next rank whole
// in their order as long as they fit; the first that does not takes the
// rows left, cut where it has more to show. Returns: the number of rows
// shown.
std::size_t fit_frame(const Frame& frame, std::size_t rows, FrameFit& fit);

// Writes the line into out (zero-terminated), at most `columns` bytes: a
// longer one, or one that was cut or goes on unseen (`more`), ends in "..."
// within them. The report is printable ASCII (names and paths are escaped),
// so a byte is a column.
void shorten_line(const FrameLine& line, bool more, std::size_t columns, char* out,
                  std::size_t size);
