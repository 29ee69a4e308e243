// The monotonic clock in nanoseconds, for the sleeps that are measured
// against a deadline and for the tools that time the busy waits.
#pragma once

#include <cstdint>

// Reads CLOCK_MONOTONIC into ns. A reading that does not fit 64 bits of
// nanoseconds (some 584 years of uptime) counts as unreadable rather than
// wrapping. Returns: false when the clock cannot be read.
bool read_monotonic_ns(std::uint64_t& ns);
