/*
 * Turns a milestone, a place or a state of waiting into the fixed English wording that reports
 * share. Milestone names come from a constant table; the functions that fill a caller's buffer do
 * so through snprintf, so a text too long for it is cut short but still terminated, and a size of
 * zero writes nothing. Counts and durations that need their own layout arrive as finished strings.
 */
#include "plan/run_words.h"

#include <cstdio>
#include <iterator>

namespace {

// Indexed by the value of RunMilestone, so the rows must stand in the enum's order: line_appears
// is 2 and picks the third row. The assertion below catches a missing row, not two swapped ones.
constexpr MilestoneWords milestone_table[] = {
    {"banner-ends", "B", "the banner ends"},
    {"reduction-begins", "R", "the reduction begins"},
    {"line-appears", "L", "the line appears"},
    // The plan's axis marks the copy loop's cycle, a length, not its start.
    {"copy-loop-begins", nullptr, "the copy loop begins"},
};
static_assert(std::size(milestone_table) == run_milestone_count);

}  // namespace

const MilestoneWords& milestone_words(RunMilestone m) {
  return milestone_table[static_cast<std::size_t>(m)];
}

void place_words(const Place& p, char* out, std::size_t size) {
  switch (p.kind) {
    case PlaceKind::opening_sleep:
      std::snprintf(out, size, "the opening sleep");
      return;
    case PlaceKind::banner_first_sleep:
      std::snprintf(out, size, "the banner's first sleep");
      return;
    case PlaceKind::banner_sleep:
      std::snprintf(out, size, "the sleep after banner slice %u of %zu", p.part, p.count);
      return;
    case PlaceKind::banner_slice:
      std::snprintf(out, size, "banner slice %u of %zu (%s)", p.part, p.count,
                    p.text != nullptr ? p.text : "");
      return;
    case PlaceKind::long_sleep:
      std::snprintf(out, size, "the long sleep after the banner");
      return;
    case PlaceKind::reduction_pass:
      std::snprintf(out, size, "reduction pass %u of %zu", p.part, p.count);
      return;
    case PlaceKind::reading_input:
      std::snprintf(out, size, "reading the input file");
      return;
    case PlaceKind::printing_line:
      std::snprintf(out, size, "printing the line");
      return;
    case PlaceKind::copy_loop:
      std::snprintf(out, size, "the copy loop");
      return;
  }
  // Reached only by a kind outside the enumeration, since each case returns; the buffer then holds
  // an empty string instead of its old bytes.
  if (size > 0) {
    out[0] = '\0';
  }
}

void busy_wait_words(unsigned wait, unsigned waits, const char* done, const char* total, char* out,
                     std::size_t size) {
  std::snprintf(out, size, "busy wait %u of %u, %s of %s iterations done", wait, waits, done,
                total);
}

void sleep_words(const char* slept, const char* length, char* out, std::size_t size) {
  if (slept != nullptr) {
    std::snprintf(out, size, "about %s of %s slept", slept, length);
  } else {
    std::snprintf(out, size,
                  "%s, how far is not known (more time off the CPU than its "
                  "sleeps: it was stopped, or the machine suspended)",
                  length);
  }
}

const char* now_words(bool exact) { return exact ? "Now" : "Now, ESTIMATED"; }

void first_pass_words(const std::uint64_t* waits, std::size_t count, const char* takes, char* out,
                      std::size_t size) {
  // With two waits or more, only the first two are read; with none, waits is not touched and the
  // text is empty.
  if (count >= 2) {
    std::snprintf(out, size, "first pass: busy waits of %llu and %llu iterations (%s)",
                  static_cast<unsigned long long>(waits[0]),
                  static_cast<unsigned long long>(waits[1]), takes);
  } else if (count == 1) {
    std::snprintf(out, size, "first pass: a busy wait of %llu iterations (%s)",
                  static_cast<unsigned long long>(waits[0]), takes);
  } else if (size > 0) {
    out[0] = '\0';
  }
}
