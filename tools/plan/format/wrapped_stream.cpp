#include "format/wrapped_stream.h"

#include <sys/types.h>

#include <cstring>

namespace {

constexpr std::size_t continuation_step = 2;

ssize_t write_line_bytes(void* cookie, const char* bytes, std::size_t size) {
  WrappedLine& l = *static_cast<WrappedLine*>(cookie);
  for (std::size_t k = 0; k < size; ++k) {
    const char c = bytes[k];
    if (c == '\n') {
      if (l.passing) {
        std::fputc('\n', l.to);
      } else {
        write_wrapped(l.to, l.text, l.length, l.columns);
      }
      l.length = 0;
      l.passing = false;
    } else if (l.passing) {
      std::fputc(c, l.to);
    } else if (l.length < sizeof l.text) {
      l.text[l.length++] = c;
    } else {
      std::fwrite(l.text, 1, l.length, l.to);
      std::fputc(c, l.to);
      l.length = 0;
      l.passing = true;
    }
  }
  return static_cast<ssize_t>(size);
}

// A line left without its newline at the close goes on as it stands.
int close_line(void* cookie) {
  WrappedLine& l = *static_cast<WrappedLine*>(cookie);
  std::fwrite(l.text, 1, l.length, l.to);
  l.length = 0;
  return 0;
}

// A figure stays whole with its unit: no break after a number ("5.94 s",
// "2.0 %") or after the "x" of a power of ten ("7.7 x 10^3 years").
bool may_break_before(const char* text, std::size_t space) {
  const char before = space > 0 ? text[space - 1] : ' ';
  if (before >= '0' && before <= '9') {
    return false;
  }
  return !(before == 'x' && (space < 2 || text[space - 2] == ' '));
}

}  // namespace

void lay_out_wrapped(const char* text, std::size_t length, std::size_t columns, WrappedPiece piece,
                     void* context) {
  std::size_t indent = 0;
  while (indent < length && text[indent] == ' ') {
    ++indent;
  }
  std::size_t at = 0;          // where the piece being laid out begins
  std::size_t margin = 0;      // the spaces before it
  std::size_t last_break = 0;  // the last space outside quotes since at, or 0
  bool quoted = false;
  for (std::size_t k = indent; k <= length; ++k) {
    const bool end = k == length;
    if (!end && quoted && text[k] == '\\') {
      ++k;  // an escape's second byte is never a quote or a break
      continue;
    }
    if (!end && text[k] == '"') {
      quoted = !quoted;
      continue;
    }
    if (!end && (quoted || text[k] != ' ' || !may_break_before(text, k))) {
      continue;
    }
    // A space outside quotes, or the end: the piece may end here, unless a
    // break before it keeps within the columns and this one does not.
    const bool too_wide = margin + (k - at) > columns;
    if (too_wide && last_break > at) {
      std::size_t piece_end = last_break;
      while (piece_end > at && text[piece_end - 1] == ' ') {
        --piece_end;
      }
      piece(context, margin, text + at, piece_end - at);
      at = last_break + 1;
      while (at < k && text[at] == ' ') {
        ++at;
      }
      margin = indent + continuation_step;
    }
    last_break = k;
  }
  piece(context, margin, text + at, length - at);
}

void write_wrapped(std::FILE* to, const char* text, std::size_t length, std::size_t columns) {
  lay_out_wrapped(
      text, length, columns,
      [](void* context, std::size_t margin, const char* piece, std::size_t size) {
        std::fprintf(static_cast<std::FILE*>(context), "%*s%.*s\n", static_cast<int>(margin), "",
                     static_cast<int>(size), piece);
      },
      to);
}

std::FILE* open_wrapped(std::FILE* to, WrappedLine& line, std::size_t columns) {
  line.to = to;
  line.columns = columns;
  line.length = 0;
  line.passing = false;
  return fopencookie(&line, "w", {nullptr, write_line_bytes, nullptr, close_line});
}
