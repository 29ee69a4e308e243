// The tools' reports are wrapped to fit 80 columns, so a sentence may be
// split over lines: tests that look for what a report says read its words.
#pragma once

#include <string>

// Returns: text with every run of spaces and newlines made one space.
inline std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank) {
      out += c;
    } else if (out.empty() || out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}
