// The plan's input: the file's bytes read once as the program reads them
// (plan_input), the copy loop's steps over them with the counting pacing
// routines, and the text shown escaped, whole or cut. The whole plan_run is
// left out: it plays the run in a child process, whose coverage the fuzzer
// does not see, at some 30 inputs a second.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "format/format.h"
#include "fuzz_check.h"
#include "plan/plan_pacing.h"
#include "plan/plan_run.h"
#include "run/run_program.h"

namespace {

int file_fd = -1;
char path[64];
InputPlan input;
char text[text_capacity + 1];
PaceRecorder recorder;
// Room for the longest escape of every byte a read can return and the quotes.
char whole[8 * text_capacity + 3];
char cut[sizeof whole];
char one[16];  // one byte's escape
// Where each escape ends in the whole: nothing, the opening quote, each byte,
// the closing quote.
std::size_t ends[text_capacity + 3];

// Returns: the length of the escaped text print_text writes into buf.
template <std::size_t size>
std::size_t print_escaped(char (&buf)[size], const char* bytes, std::size_t count) {
  std::FILE* out = fmemopen(buf, size, "w");
  FUZZ_CHECK(out != nullptr);
  print_text(out, bytes, count);
  const long length = std::ftell(out);
  std::fclose(out);
  FUZZ_CHECK(length > 0 && static_cast<std::size_t>(length) < size);
  return static_cast<std::size_t>(length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  file_fd = memfd_create("fuzz_plan_input", MFD_CLOEXEC);
  FUZZ_CHECK(file_fd >= 0);
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_CHECK(ftruncate(file_fd, 0) == 0);
  FUZZ_CHECK(pwrite(file_fd, data, size, 0) == static_cast<ssize_t>(size));
  plan_input(input, text, path);
  // One read of at most text_capacity bytes, a zero byte after them; the
  // text ends at its first zero byte.
  const std::size_t expected_read = size < text_capacity ? size : text_capacity;
  FUZZ_CHECK(input.outcome == (size == 0 ? InputOutcome::empty_file : InputOutcome::text));
  FUZZ_CHECK(input.bytes_read == expected_read);
  FUZZ_CHECK(std::memcmp(text, data, expected_read) == 0 && text[expected_read] == '\0');
  const void* zero = std::memchr(data, 0, expected_read);
  const std::size_t length =
      zero == nullptr ? expected_read
                      : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data);
  FUZZ_CHECK(input.length == length);

  // One cycle of the copy loop: position by position, each XOR wait of the
  // text's byte there as a signed code, 0 past the text's end (run_program.h).
  reset_recorder(recorder);
  record_pacing_into(&recorder);
  WordBlock block{};
  volatile std::uint64_t scratch = 0;
  std::uint32_t position = 0;
  for (std::uint32_t k = 0; k < 32; ++k) {
    position = copy_step(position, scratch, block, text);
    FUZZ_CHECK(position == (k + 1) % 32);
  }
  record_pacing_into(nullptr);
  std::size_t waits = 0;
  for (std::size_t k = 0; k < recorder.log.count; ++k) {
    const PaceEvent& e = recorder.log.events[k];
    if (e.kind == PaceKind::xor_wait) {
      const std::int32_t code = waits < length ? static_cast<std::int8_t>(data[waits]) : 0;
      FUZZ_CHECK(e.code == code);
      ++waits;
    }
  }
  FUZZ_CHECK(waits == 32 && !recorder.log.overflowed);

  // The bytes read, escaped: one line; with less room, the longest true
  // beginning of it that ends between two escapes (each byte's escape found
  // alone) and leaves room for "..." and the zero byte, then "..." (as much
  // of it as the room holds).
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::size_t escaped = print_escaped(whole, bytes, expected_read);
  FUZZ_CHECK(std::memchr(whole, '\n', escaped) == nullptr);
  FUZZ_CHECK(whole[0] == '"' && whole[escaped - 1] == '"');
  ends[0] = 0;
  ends[1] = 1;
  for (std::size_t k = 0; k < expected_read; ++k) {
    ends[k + 2] = ends[k + 1] + print_escaped(one, bytes + k, 1) - 2;
  }
  ends[expected_read + 2] = ends[expected_read + 1] + 1;
  FUZZ_CHECK(ends[expected_read + 2] == escaped);
  const std::size_t rooms[] = {1, 2, 3, 4, 5, escaped / 2, escaped - 1, escaped, escaped + 1};
  for (std::size_t room : rooms) {
    std::memset(cut, 'x', sizeof cut);
    format_text(bytes, expected_read, cut, room);
    if (escaped < room) {
      FUZZ_CHECK(std::strlen(cut) == escaped && std::memcmp(cut, whole, escaped) == 0);
      continue;
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < expected_read + 3 && ends[k] + 3 < room; ++k) {
      kept = ends[k];
    }
    const std::size_t mark = room - 1 - kept < 3 ? room - 1 - kept : 3;
    FUZZ_CHECK(std::strlen(cut) == kept + mark && std::memcmp(cut, whole, kept) == 0 &&
               std::memcmp(cut + kept, "...", mark) == 0);
  }
  std::memset(cut, 'x', sizeof cut);
  format_text(bytes, expected_read, cut, 0);
  FUZZ_CHECK(cut[0] == 'x');
  return 0;
}
