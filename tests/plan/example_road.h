// The road of `quillobrantix examples/sample.txt`, for the suites that place
// processes on it.
#pragma once

#include <gtest/gtest.h>

#include "plan/plan_run.h"
#include "watch/watch_road.h"

// A suite whose tests share one road of the example text, played once.
class ExampleRoadTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    road_ = new Road{};
    RunPlan* plan = new RunPlan{};
    const bool played = play_road(*road_, *plan, QUILL_EXAMPLE_TEXT);
    delete plan;
    ASSERT_TRUE(played);
  }
  static void TearDownTestSuite() {
    delete road_;
    road_ = nullptr;
  }
  static const Road& road() { return *road_; }
  static inline Road* road_ = nullptr;
};
