#include "run/run_program.h"

#include <csignal>

#include "common/pacing.h"
#include "run/banner.h"
#include "run/run_schedule.h"

namespace {

// The constants come from run_schedule.h, which the run's fingerprint reads
// too.
using run_schedule::long_pause_us;
using run_schedule::opening_pause_us;

}  // namespace

void start_run(MessageArea& area, int argc, char** argv) {
  sleep_us(opening_pause_us);
  write_banner();
  sleep_us(long_pause_us);
  place_stored_text(area.block);
  converge_block(area.block);
  unmask_block(area.block);
  print_block(area.block);
  // argv[1] exists only when argc >= 2 (argv[argc] is null, and an empty
  // argv has no element 1 at all); a missing argument reads as no path.
  read_input_text(area.text, argc >= 2 ? argv[1] : nullptr);
}

void run_program(int argc, char** argv) {
  // A reader that goes away (a closed pipe) or a file-size limit would end the
  // process with SIGPIPE or SIGXFSZ at the next write. Ignored, they only make
  // that write fail (EPIPE, EFBIG), which the run never examines, and the run
  // goes on unchanged. A disposition, not a handler: nothing runs on a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  MessageArea area;
  start_run(area, argc, argv);
  copy_text_forever(area.block, area.text);
}
