// sleep_us from the real pacing library, with usleep defined by this test
// program: what the library asks the C library for. Waits below a second go
// to usleep as they are, so each one shows the wrapper's argument; how longer
// waits are divided is the scripted-clock table's matter (test_pacing.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "common/common.h"

namespace {

std::vector<useconds_t> requests;

}  // namespace

// Takes the place of the C library's usleep in this program: notes the
// request and returns at once, as an undisturbed sleep does.
extern "C" int usleep(useconds_t us) {
  requests.push_back(us);
  return 0;
}

namespace {

TEST(SleepUs, HandsAWaitBelowASecondToUsleepAsItIs) {
  // The run's pauses below a second (the opening sleep, a banner pause, a
  // reduction pass's, a copy step's for code 65) and the ends of the range.
  for (const std::uint64_t n : {0u, 1u, 1000u, 100100u, 555555u, 900100u, 999999u}) {
    requests.clear();
    sleep_us(n);
    EXPECT_EQ(requests, std::vector<useconds_t>{static_cast<useconds_t>(n)}) << "n = " << n;
  }
}

}  // namespace
