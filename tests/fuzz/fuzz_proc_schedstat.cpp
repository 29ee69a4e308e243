// /proc/PID/schedstat: two decimal numbers, each read whole or refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"
#include "proc/proc_files.h"

namespace {

// A second reading of one number by another method: the digits are kept as
// text and compared, without leading zeros, with UINT64_MAX's twenty digits,
// where the parser under test multiplies and checks for overflow.
bool reference_number(const char*& p, const char* end, char* digits, std::size_t room) {
  while (p < end && *p == ' ') {
    ++p;
  }
  const char* first = p;
  while (p < end && *p >= '0' && *p <= '9') {
    ++p;
  }
  if (p == first) {
    return false;
  }
  const char* significant = first;
  while (significant + 1 < p && *significant == '0') {
    ++significant;
  }
  const std::size_t count = static_cast<std::size_t>(p - significant);
  static const char largest[] = "18446744073709551615";
  if (count > sizeof largest - 1 ||
      (count == sizeof largest - 1 && std::memcmp(significant, largest, count) > 0) ||
      count >= room) {
    return false;
  }
  std::memcpy(digits, significant, count);
  digits[count] = '\0';
  return true;
}

bool prints_as(std::uint64_t value, const char* digits) {
  char printed[32];
  std::snprintf(printed, sizeof printed, "%llu", static_cast<unsigned long long>(value));
  return std::strcmp(printed, digits) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char* text = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  std::memcpy(text, data, size);
  ProcSchedstat s{};
  const bool ok = parse_proc_schedstat(text, size, s);

  const char* p = text;
  const char* end = text + size;
  char cpu[32];
  char wait[32];
  const bool expected =
      reference_number(p, end, cpu, sizeof cpu) && reference_number(p, end, wait, sizeof wait);
  FUZZ_CHECK(ok == expected);
  if (ok) {
    FUZZ_CHECK(prints_as(s.cpu_ns, cpu));
    FUZZ_CHECK(prints_as(s.wait_ns, wait));
  }
  std::free(text);
  return 0;
}
