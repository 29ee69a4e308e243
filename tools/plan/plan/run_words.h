// The words the plan tool says the run in: the names of its milestones and
// of the places on its road, the sentence of where a process is, where a
// rate comes from and what the share of a CPU is taken over. Every report
// (the plan's text, JSON and picture; the watch's report, screen, JSON and
// picture) takes them from here, so that one name is never spelt two ways.
#pragma once

#include <cstddef>
#include <cstdint>

// The moments a forecast and the plan's axis name, in the order the run
// reaches them.
enum class RunMilestone : std::uint8_t {
  banner_ends,
  reduction_begins,
  line_appears,
  copy_loop_begins,
};
inline constexpr std::size_t run_milestone_count = 4;

struct MilestoneWords {
  const char* key;    // the watch's JSON name: "banner-ends"
  const char* mark;   // the plan's axis letter, and its JSON "mark"; null: none
  const char* words;  // "the banner ends"
};

// Returns: the words of the milestone.
const MilestoneWords& milestone_words(RunMilestone m);

// A place on the run's road as a person names it: what it is, with its
// number and the count of such places, and for a banner slice its text.
enum class PlaceKind : std::uint8_t {
  opening_sleep,
  banner_first_sleep,  // before slice 1
  banner_sleep,        // after slice `part`
  banner_slice,
  long_sleep,
  reduction_pass,
  reading_input,
  printing_line,
  copy_loop,
};
struct Place {
  PlaceKind kind;
  unsigned part;      // the slice or the pass
  std::size_t count;  // of slices or passes
  const char* text;   // a slice's text, quoted and escaped (format_text)
};

// Writes the place's name: "the opening sleep", "banner slice 4 of 18
// ("o Qu")", "the sleep after banner slice 3 of 18", "reduction pass 2 of
// 7", "printing the line", ...
void place_words(const Place& place, char* out, std::size_t size);

// What a process is doing at its place, in the sentence of where it is: a
// busy wait's progress, "busy wait 2 of 2, 123 of 1968250991 iterations
// done", and a sleep's, "about 1.2 s of 1.5 min slept" (slept null: how far
// is not known).
void busy_wait_words(unsigned wait, unsigned waits, const char* done, const char* total, char* out,
                     std::size_t size);
void sleep_words(const char* slept, const char* length, char* out, std::size_t size);

// The head of the sentence of where a process is, before its place: "Now"
// for a place from its counter, "Now, ESTIMATED" for one worked out from
// its times.
const char* now_words(bool exact);

// Where the rate a forecast takes comes from: the name in the JSON
// document, and the words of the report's "Rate:" line.
struct SourceWords {
  const char* json;
  const char* text;
};
inline constexpr SourceWords rate_from_process{"process",
                                               "measured on the process since its start"};
inline constexpr SourceWords rate_given{"given", "given with --rate"};
inline constexpr SourceWords rate_measured{"measured", "this tool's own spin_wait timed now"};

// The share of a CPU a process gets while it runs, as the report says it:
// what it is taken over, how it is worked out, and the words for a share
// that cannot be read.
inline constexpr const char* share_over_interval = "over the last interval";
inline constexpr const char* share_since_start = "since its start";
inline constexpr const char* share_how = "its CPU time over that and its time waiting for a CPU";
inline constexpr const char* share_unknown =
    "a whole CPU assumed (its time waiting for a CPU cannot be read)";

// What the plan's report and its picture both say: the run's title (before
// the path, or with none named) and the reduction's first pass.
inline constexpr const char* run_of_words = "The run of: quillobrantix";
inline constexpr const char* no_file_named_words = "(no file named)";

// Writes "first pass: busy waits of A and B iterations (TAKES)", or with
// one wait "first pass: a busy wait of A iterations (TAKES)".
void first_pass_words(const std::uint64_t* waits, std::size_t count, const char* takes, char* out,
                      std::size_t size);
