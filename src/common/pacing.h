// The pacing routines: the run's busy waits and sleeps. They live in their own
// library (quill_pacing) so that a test, or a tool that shows a run without
// waiting, can link a recording double in their place; nothing else in the
// program sleeps or spins through other means. Being in a library of their own
// they are never inlined into their callers, so what the optimiser may do to a
// wait is decided here alone. They belong to the run, not to the callable
// routines, so this header is not installed.
#pragma once

#include <cstdint>

// quillobrantix-plan forecasts the program's waits by timing the program's own
// spin_wait and xor_wait, built a second time from these sources beside its
// counting routines of the same names. That build defines
// QUILL_PACING_NAMESPACE, which puts the declarations below and the waits'
// definitions in a namespace of that name; the program's build leaves them
// global.
#ifdef QUILL_PACING_NAMESPACE
#define QUILL_PACING_BEGIN namespace QUILL_PACING_NAMESPACE {
#define QUILL_PACING_END }
#else
#define QUILL_PACING_BEGIN
#define QUILL_PACING_END
#endif

QUILL_PACING_BEGIN

// A busy wait of exactly n iterations; n = 0 does nothing. Every iteration
// reads and writes a volatile scratch word, so no optimiser can drop or
// shorten the loop. It neither sleeps nor writes anything.
void spin_wait(std::uint64_t n);

// A busy wait of exactly n iterations: iteration j (0 <= j < n) XORs j ^ c,
// a signed 32-bit value widened with its sign, into scratch. scratch is a
// volatile object of the caller's, so every iteration reads and writes it in
// memory. It neither sleeps nor writes anything.
void xor_wait(volatile std::uint64_t& scratch, std::uint32_t n, std::int32_t c);

// Suspends the thread for n microseconds through usleep: below a second one
// usleep(n); a second and more in pieces against a monotonic deadline, so
// that the wait is honoured in full (see common/sleep_pieces.h).
void sleep_us(std::uint64_t n);

// Returns: the scratch word that spin_wait advances by one per iteration
// (wrapping). It lets a test of the optimised build count the iterations.
std::uint64_t spin_wait_ticks();

QUILL_PACING_END
