// Code outside the tree that calls the routines as a user would: through
// <quillobrantix/...>, the names of namespace quillobrantix and the one
// target Quillobrantix::routines, with no setting of its own. It checks
// values stated in the routines' documentation and exits 1 at the first that
// differs.
#include <quillobrantix/mixers.h>
#include <quillobrantix/numeric.h>
#include <quillobrantix/version.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The version this code was written for, as find_package(Quillobrantix 0.5)
// asks for it: 0.5.x, tested where the preprocessor and the compiler can.
#if QUILLOBRANTIX_VERSION_MAJOR != 0 || QUILLOBRANTIX_VERSION_MINOR != 5
#error "written for Quillobrantix 0.5.x"
#endif
static_assert(QUILLOBRANTIX_VERSION_PATCH >= 0);

#define QUILL_TEXT(x) #x
#define QUILL_NUMBER_TEXT(x) QUILL_TEXT(x)

namespace {

int failures = 0;

// The three numbers as one string, to compare with QUILLOBRANTIX_VERSION_STRING.
constexpr char kVersionFromNumbers[] =
    QUILL_NUMBER_TEXT(QUILLOBRANTIX_VERSION_MAJOR) "." QUILL_NUMBER_TEXT(
        QUILLOBRANTIX_VERSION_MINOR) "." QUILL_NUMBER_TEXT(QUILLOBRANTIX_VERSION_PATCH);

void expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

// Draws replayed from a list; past its end they give 0, whose search number 0
// never hits, so a call that wants more draws than the list ends on its bound.
struct Script {
  const long* draws;
  std::size_t count;
  std::size_t used;
};

long next_draw(void* context) {
  auto* s = static_cast<Script*>(context);
  return s->used < s->count ? s->draws[s->used++] : 0;
}

}  // namespace

int main() {
  // (2^63 + 1) * 3 = 2^64 + 2^63 + 3, which wraps to 2^63 + 3; its
  // complement is 2^64 - 1 - (2^63 + 3) = 2^63 - 4.
  expect(quillobrantix::complement_product((std::uint64_t{1} << 63) + 1, 3) == 0x7FFFFFFFFFFFFFFC,
         "complement_product(2^63 + 1, 3) is ~(2^63 + 3)");

  // The pattern of quad_sqrt(4): 2 (0x4000 followed by zeros) plus 0xA36911AE
  // units of 2^-111, a relative excess of 2^-80.65 as documented; the same
  // pattern comes from replaying the routine's steps in exact rational
  // arithmetic (tests/numeric/quad_sqrt_reference.py).
  struct Halves {
    std::uint64_t lo, hi;  // little-endian: the low half first in memory
  };
  const Halves root = std::bit_cast<Halves>(quillobrantix::quad_sqrt(quillobrantix::QuadValue{4}));
  expect(root.hi == 0x4000000000000000 && root.lo == 0x00000000A36911AE,
         "quad_sqrt(4) is 2 plus 0xA36911AE units in the last place");

  // One hit per turn: the search number T^2 has the root T, which rounds to
  // the turn's target T (57086, 57999, 30501, 36809, 7762). r1 and r2 are the
  // low and high 16 bits of T^2; r3 = 1 cancels the sign extension of the low
  // 32 bits when T^2 >= 2^31.
  const long draws[] = {
      33796, 49725, 1, 0,  // 57086^2 = 3258811396
      52193, 51328, 1, 0,  // 57999^2 = 3363884001
      27481, 14195, 0, 0,  // 30501^2 = 930311001
      11217, 20674, 0, 0,  // 36809^2 = 1354902481
      21060, 919,   0, 0,  // 7762^2 = 60248644
  };
  Script script{draws, sizeof draws / sizeof draws[0], 0};
  // A completed call leaves w0 = 3, w1 = 0 and w2 = 0x07D75EF183400448
  // whatever the draws were, and w3 = 0 stays 0.
  quillobrantix::WordBlock block{{0x0123456789ABCDEF, 0xFEDCBA9876543210, 0x5555555555555555, 0}};
  const bool completed =
      quillobrantix::mix_by_roots_bounded(block, quillobrantix::DrawSource{&next_draw, &script}, 5);
  expect(completed, "mix_by_roots_bounded completes in five attempts, one per turn");
  expect(script.used == 20, "it took the twenty scripted draws");
  expect(block.w[0] == 3 && block.w[1] == 0 && block.w[2] == 0x07D75EF183400448 && block.w[3] == 0,
         "it leaves w0 = 3, w1 = 0, w2 = 0x07D75EF183400448 and w3 = 0");

  expect(std::strcmp(QUILLOBRANTIX_VERSION_STRING, kVersionFromNumbers) == 0,
         "QUILLOBRANTIX_VERSION_STRING is MAJOR.MINOR.PATCH");
  // Last, for the test that built this program to compare with the project's.
  std::printf("version %s\n", QUILLOBRANTIX_VERSION_STRING);

  return failures == 0 ? 0 : 1;
}
