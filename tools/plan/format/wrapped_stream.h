// Reports that fit an 80-column screen: a stream that passes its text on to
// another, each line longer than report_columns broken at spaces.
#pragma once

#include <cstddef>
#include <cstdio>

// One column short of 80, so that a terminal that wraps at its last column
// never shows an empty line after a full one.
inline constexpr std::size_t report_columns = 79;

// The line a wrapped stream is building. A line longer than text holds (a
// very long path, escaped) goes on unbroken.
struct WrappedLine {
  std::FILE* to;
  std::size_t columns;
  char text[4096];
  std::size_t length;
  bool passing;  // past what text holds: the rest of the line goes straight on
};

// Returns: a stream that writes into `to`, null when one cannot be opened.
// A line that fits in `columns` goes on as it is; a longer one is
// broken before a word that would pass them, at a space outside a quoted
// text (a "..." with its \" and \\ escapes, as format_text writes it) and
// not within a figure (after a number, or the "x" of "7.7 x 10^3 years");
// each continuation is indented two spaces more than the line it continues.
// A word longer than the columns stays whole. What `to` fails to take shows
// in ferror(to), as if written there directly. Close it (fclose) before
// writing to `to` again.
std::FILE* open_wrapped(std::FILE* to, WrappedLine& line, std::size_t columns = report_columns);

// Lays out the line of `length` bytes (no newline in it) in the pieces
// open_wrapped breaks it into for `columns`, in their order: each a part of
// text (the first with the line's indent, the others without their
// spaces) to be written after `margin` spaces.
using WrappedPiece = void (*)(void* context, std::size_t margin, const char* text,
                              std::size_t length);
void lay_out_wrapped(const char* text, std::size_t length, std::size_t columns, WrappedPiece piece,
                     void* context);

// Writes the line of `length` bytes (no newline in it) to `to`, wrapped to
// `columns` as open_wrapped says, each piece ending in a newline.
void write_wrapped(std::FILE* to, const char* text, std::size_t length,
                   std::size_t columns = report_columns);

// Runs print(stream) with a stream that wraps into `to` to `columns`, or with
// `to` itself where no such stream can be opened, and closes it after.
template <typename Print>
void print_wrapped(std::FILE* to, std::size_t columns, Print print) {
  WrappedLine line;
  std::FILE* wrapped = open_wrapped(to, line, columns);
  print(wrapped != nullptr ? wrapped : to);
  if (wrapped != nullptr) {
    std::fclose(wrapped);
  }
}
