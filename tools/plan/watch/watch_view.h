// What one sample of a watched process says, as the watch works it out
// (watch/watch_interpret.h) and every presentation of it reads it: the
// report, the --watch line, the JSON document and the picture.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "plan/measure_rate.h"
#include "watch/watch_position.h"

// Whether the watched program plays this tool's run, by the fingerprint of
// the run's constants in its file (src/run/run_identity.h).
enum class RunMatch : std::uint8_t {
  same,     // this tool's run, whatever compiler or options built it
  other,    // another run: another schedule
  unknown,  // its executable cannot be read, or carries no fingerprint
};

// Where the share of a CPU the forecast assumes comes from.
enum class ShareSource : std::uint8_t {
  interval,  // its time on a CPU over that and its time waiting for one, last interval
  start,     // the same since it started
  unknown,   // its times cannot be read: the whole of a CPU is assumed
};

// One sample of the process, with everything the report says about it.
struct WatchView {
  int pid;
  const char* program;    // the command line's first argument
  bool command_too_long;  // only its start is held: its arguments are not known
  const char* exe_path;   // as the kernel shows it, or null
  int exe_errno;          // why exe_path is null
  const char* build_id;   // its GNU build ID, or "" (shown, not compared)
  RunMatch run;
  const char* run_id;      // its run's fingerprint in hex, or ""
  const char* own_run_id;  // this tool's
  const char* input;       // the path as given on its command line, or null
  const char* input_path;  // resolved against its working directory, or null
  int cwd_errno;           // why a relative input could not be resolved

  char state;
  double elapsed_s;  // since it started
  double cpu_s;      // on a CPU since it started
  double real_now;   // the calendar time of the sample (seconds since 1970)
  bool io_ok;
  int io_errno;
  std::uint64_t bytes_written;
  std::uint64_t write_calls;
  // Why the write count does not place it: its output takes no write, or
  // the counts hold its reaped children's I/O as well.
  bool output_unwritable;
  bool io_of_children;

  bool exact;              // the counter was read; else it is estimated
  const char* unread_why;  // why it could not be read
  WideCount counter;
  Position position;
  double rate;  // iterations per CPU second the forecast uses
  RateSource rate_source;
  double interval_rate;  // over the last --watch interval, or NaN
  // Since it started, neither on a CPU nor waiting for one: its sleeps, and
  // any time it was stopped.
  double off_cpu_s;
  // The share of a CPU it gets while it is runnable (0 to 1]: its busy waits
  // take their CPU time over this in real time.
  double cpu_share;
  ShareSource share_source;
};
