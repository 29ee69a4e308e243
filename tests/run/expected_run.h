// What the console run must do: the banner as prose and its table, the line
// the message block unmasks to and its reduction's figures, and the order of
// pauses. The table is the schedule's own; the line and the figures are what
// tools/make_message.py derives with a model of its own. The tests compare
// the code against these, never against its own output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pacing_recorder.h"
#include "run/run_schedule.h"

struct ExpectedSlice {
  char text[5];  // four bytes (the last slice ends in a zero byte)
  std::vector<std::uint64_t> waits;
};

// The eighteen slices and the busy waits before each, in order, as the
// schedule's table holds them (src/run/run_schedule.h, their one home). That
// the texts spell the banner is checked against the prose below.
inline std::vector<ExpectedSlice> schedule_slices() {
  std::vector<ExpectedSlice> slices;
  for (const BannerSlice& s : run_schedule::banner_slices) {
    ExpectedSlice e{{}, std::vector<std::uint64_t>(s.waits, s.waits + s.wait_count)};
    for (int k = 0; k < 4; ++k) {
      e.text[k] = static_cast<char>(s.value >> (8 * k));
    }
    slices.push_back(e);
  }
  return slices;
}
inline const std::vector<ExpectedSlice> expected_slices = schedule_slices();

// The banner as prose: two lines and a zero byte, 72 bytes in all.
inline const std::string expected_banner =
    std::string("...Welcome to Quillobrantix!...\n...This could take a very long time...\n") + '\0';

inline constexpr std::uint64_t slice_pause_us = 555555;

// The banner's pauses, with the number of bytes on descriptor 1 at each when
// `before` bytes were there as the banner began: a sleep, then per slice its
// waits (the previous slices already out) and, after slices 1 to 17, a sleep.
inline std::vector<PaceCall> expected_banner_calls(long long before) {
  std::vector<PaceCall> calls{{Pace::sleep, slice_pause_us, before}};
  for (int k = 0; k < static_cast<int>(expected_slices.size()); ++k) {
    for (const std::uint64_t wait : expected_slices[k].waits) {
      calls.push_back({Pace::spin, wait, before + 4 * k});
    }
    if (k + 1 < static_cast<int>(expected_slices.size())) {
      calls.push_back({Pace::sleep, slice_pause_us, before + 4 * (k + 1)});
    }
  }
  return calls;
}

// The line the message block must unmask to. Every test reads it from the one
// file that holds it, which tools/make_message.py --write rewrites together
// with the block's constants. A file that holds no line of at most 31 bytes
// and a newline gives "\n", which no block unmasks to.
inline std::string read_message_line() {
  std::ifstream in(QUILL_MESSAGE_LINE_FILE, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty() || text.size() > 32 || text.back() != '\n') {
    std::fprintf(stderr, "expected_run.h: no line of at most 31 bytes and a newline in %s\n",
                 QUILL_MESSAGE_LINE_FILE);
    return "\n";
  }
  text.pop_back();
  return text;
}

// The message block's reduction, from tools/make_message.py (which models it
// with exact integers): the stored text, the number of passes and every wait
// in order, which follow from the stored text alone. --write puts them into
// the file every test reads them from, beside the line's. A file that cannot
// be read as such gives no figures, which no test passes with.
__extension__ typedef unsigned __int128 ExpectedCount;

struct ExpectedReduction {
  std::string stored_text;
  int passes = 0;
  std::uint64_t first_waits[2] = {};
  std::uint64_t last_wait = 0;
  ExpectedCount wait_total = 0;
  std::vector<std::uint64_t> waits;
};

inline bool parse_count(const std::string& digits, ExpectedCount& out) {
  out = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9' || out > (~ExpectedCount{0} - 9) / 10) return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  return !digits.empty();
}

inline bool parse_waits(const std::string& text, std::vector<std::uint64_t>& out) {
  std::istringstream in(text);
  std::string word;
  ExpectedCount n = 0;
  while (in >> word) {
    if (!parse_count(word, n) || n > ~std::uint64_t{0}) return false;
    out.push_back(static_cast<std::uint64_t>(n));
  }
  return !out.empty();
}

inline ExpectedReduction read_reduction() {
  std::ifstream in(QUILL_MESSAGE_RUN_FILE, std::ios::binary);
  ExpectedReduction r;
  std::vector<std::uint64_t> first;
  std::vector<std::uint64_t> last;
  ExpectedCount passes = 0;
  int found = 0;
  bool ok = true;
  for (std::string row; std::getline(in, row);) {
    if (row.empty() || row[0] == '#') continue;
    const std::size_t space = row.find(' ');
    const std::string name = row.substr(0, space);
    const std::string value = space == std::string::npos ? "" : row.substr(space + 1);
    ++found;
    if (name == "stored_text") {
      r.stored_text = value;
    } else if (name == "passes") {
      ok = ok && parse_count(value, passes) && passes <= 65;
      r.passes = static_cast<int>(passes);
    } else if (name == "first_waits") {
      ok = ok && parse_waits(value, first) && first.size() <= 2;
    } else if (name == "last_wait") {
      ok = ok && parse_waits(value, last) && last.size() == 1;
    } else if (name == "wait_total") {
      ok = ok && parse_count(value, r.wait_total);
    } else if (name == "waits") {
      ok = ok && parse_waits(value, r.waits);
    } else if (name.starts_with("man_")) {
      --found;  // the manual pages' words for the figures, not figures
    } else {
      ok = false;
    }
  }
  if (!ok || found != 6 || r.stored_text.size() != 32 || first.empty() || last.empty()) {
    std::fprintf(stderr, "expected_run.h: no reduction's figures in %s\n", QUILL_MESSAGE_RUN_FILE);
    return ExpectedReduction{};
  }
  for (std::size_t k = 0; k < first.size(); ++k) r.first_waits[k] = first[k];
  r.last_wait = last[0];
  return r;
}

inline const ExpectedReduction expected_reduction = read_reduction();
inline const std::string& expected_stored_text = expected_reduction.stored_text;
inline const std::string expected_line = read_message_line();
inline const int expected_passes = expected_reduction.passes;
inline const std::uint64_t (&expected_first_waits)[2] = expected_reduction.first_waits;

// A place in the reduction, from its waits: the wait during which a counter
// that stood at `start` when the reduction began first runs past `mark`.
struct ReductionWait {
  std::uint32_t pass;  // 1-based, as are the wait and the pass's wait count
  std::uint8_t wait;
  std::uint8_t wait_count;
  ExpectedCount at;    // a count past the mark within that wait, before its end
  std::uint64_t done;  // iterations of the wait done at that count
};

// Returns: false when the reduction ends before the counter gets past mark + 1.
// Every pass but the last waits twice, the last once. The count is at most
// 2^59 past the mark, halfway to the wait's end if that comes sooner: close
// to the mark, so that a guess of it some tens of percent off still lies
// within 2^63 of it, as the tests of the counter's wrap need.
inline bool reduction_wait_passing(ExpectedCount start, ExpectedCount mark, ReductionWait& out) {
  const std::vector<std::uint64_t>& waits = expected_reduction.waits;
  ExpectedCount begin = start;
  for (std::size_t k = 0; k < waits.size(); ++k) {
    const ExpectedCount end = begin + waits[k];
    if (end >= mark + 2) {
      const ExpectedCount low = begin > mark + 1 ? begin : mark + 1;
      const ExpectedCount half = (end - low) / 2;
      const ExpectedCount at =
          low + (half < (ExpectedCount{1} << 59) ? half : ExpectedCount{1} << 59);
      const bool last = k + 1 == waits.size();
      out = {static_cast<std::uint32_t>(k / 2 + 1), static_cast<std::uint8_t>(last ? 1 : k % 2 + 1),
             static_cast<std::uint8_t>(last ? 1 : 2), at, static_cast<std::uint64_t>(at - begin)};
      return true;
    }
    begin = end;
  }
  return false;
}
