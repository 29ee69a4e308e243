// What identifies the run a program plays: a fingerprint of every constant of
// its schedule (run_schedule.h), worked out at compile time. The program
// carries it in an ELF note of its own (run_note.cpp); quillobrantix-plan
// works it out from the same constants and places a watched program on its
// road only when that note holds the same value. Another compiler, other
// options or strip leave the value as it is; another message line, another
// wait or sleep change it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "run/message_block.h"
#include "run/run_schedule.h"

// Raised by hand whenever a change to the run's code changes its schedule
// without changing a constant of run_schedule.h (steps in another order,
// another rule for a pause), so that a build of the new code is not taken
// for one of the old.
inline constexpr std::uint64_t run_rules_revision = 1;

// FNV-1a, 64 bits: for each byte, XOR it into the hash, then multiply by the
// prime (modulo 2^64).
inline constexpr std::uint64_t fnv1a_64_basis = 14695981039346656037u;
inline constexpr std::uint64_t fnv1a_64_prime = 1099511628211u;

constexpr std::uint64_t fnv1a_64_byte(std::uint64_t hash, std::uint8_t byte) {
  return (hash ^ std::uint64_t{byte}) * fnv1a_64_prime;
}

inline constexpr std::size_t run_constant_count =
    3 + 5 * run_schedule::banner_slice_count + 1 + 8 + 1 + 4 + 1 + 6;

// Returns: the constants in the order the fingerprint takes them, the order
// of the road: the revision above; the opening sleep; the banner's sleep and,
// slice by slice, its value, its number of waits and its three waits (unused
// ones 0); the long sleep; the eight stored pieces, the pass sleep and the
// four masks; the text's capacity; the copy loop's block size, quiet code (as
// its two's complement), lead-in, pause per code, pause base and XOR wait.
constexpr std::array<std::uint64_t, run_constant_count> run_constants() {
  namespace s = run_schedule;
  std::array<std::uint64_t, run_constant_count> out{};
  std::size_t n = 0;
  out[n++] = run_rules_revision;
  out[n++] = s::opening_pause_us;
  out[n++] = s::slice_pause_us;
  for (const BannerSlice& slice : s::banner_slices) {
    out[n++] = slice.value;
    out[n++] = slice.wait_count;
    for (const std::uint32_t wait : slice.waits) {
      out[n++] = wait;
    }
  }
  out[n++] = s::long_pause_us;
  for (const std::uint32_t piece : s::stored_pieces) {
    out[n++] = piece;
  }
  out[n++] = s::pass_pause_us;
  for (const std::uint64_t mask : s::masks) {
    out[n++] = mask;
  }
  out[n++] = text_capacity;
  out[n++] = s::block_size;
  out[n++] = static_cast<std::uint64_t>(std::int64_t{s::quiet_code});
  out[n++] = s::pause_lead_in;
  out[n++] = s::pause_per_code;
  out[n++] = s::pause_base;
  out[n++] = s::xor_wait_iterations;
  return out;
}
// The list is full: its last entry is the last constant.
static_assert(run_constants()[run_constant_count - 1] == run_schedule::xor_wait_iterations);

// Returns: FNV-1a 64 over the constants' bytes, eight for each, lowest first.
constexpr std::uint64_t run_fingerprint() {
  std::uint64_t hash = fnv1a_64_basis;
  for (const std::uint64_t word : run_constants()) {
    for (unsigned k = 0; k < 8; ++k) {
      hash = fnv1a_64_byte(hash, static_cast<std::uint8_t>(word >> (8 * k)));
    }
  }
  return hash;
}

// The note that carries it: owner "Quillobrantix", type 1, and the
// fingerprint's eight bytes, lowest first. The linker puts a note section
// into a PT_NOTE segment, which strip keeps and which is found from the
// program headers alone.
inline constexpr char run_note_owner[] = "Quillobrantix";
inline constexpr std::uint32_t run_note_type = 1;
inline constexpr std::size_t run_id_size = 8;

// The ELF note's layout: three 32-bit sizes and type, then the owner and the
// descriptor, each padded to a multiple of four bytes.
struct RunNote {
  std::uint32_t name_size;  // the owner with its zero byte
  std::uint32_t desc_size;
  std::uint32_t type;
  char name[16];
  std::uint8_t desc[run_id_size];
};
static_assert(sizeof(RunNote) == 12 + 16 + 8 && alignof(RunNote) == 4);
static_assert(sizeof run_note_owner <= sizeof(RunNote{}.name));

constexpr RunNote run_note(std::uint64_t fingerprint) {
  RunNote note{sizeof run_note_owner, run_id_size, run_note_type, {}, {}};
  for (std::size_t k = 0; k < sizeof run_note_owner; ++k) {
    note.name[k] = run_note_owner[k];
  }
  for (std::size_t k = 0; k < run_id_size; ++k) {
    note.desc[k] = static_cast<std::uint8_t>(fingerprint >> (8 * k));
  }
  return note;
}
