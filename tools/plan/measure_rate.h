// The busy-wait rate of this machine, from the program's own spin_wait.
#pragma once

#include <cstdint>

struct RateMeasurement {
  double rate;  // iterations a second
  std::uint64_t iterations;
  double seconds;  // the fastest of the timed calls
};

// Times the program's spin_wait (its object file, built from the same source
// with the same options and with the routine renamed, since the counting
// spin_wait takes its name in this tool) over about a tenth of a second.
RateMeasurement measure_spin_rate();
