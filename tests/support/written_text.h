// What a writer to a stdio stream writes, as text: the tests of the plan
// tool's reports and of its formatting pieces read their output this way.
#pragma once

#include <cstdio>
#include <string>

// What write(f) writes into a stream f, as text.
template <typename Write>
std::string written(Write write) {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return "(no temporary file)";
  write(f);
  std::rewind(f);
  std::string out;
  for (int ch; (ch = std::fgetc(f)) != EOF;) out += static_cast<char>(ch);
  std::fclose(f);
  return out;
}
