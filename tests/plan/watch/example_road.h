// The road of `quillobrantix examples/sample.txt`, for the suites that place
// processes on it.
#pragma once

#include <gtest/gtest.h>

#include "plan/plan_run.h"
#include "plan/run_road.h"

// A suite whose tests share one road of the example text, played once.
class ExampleRoadTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    plan_ = new RunPlan{};
    ASSERT_TRUE(plan_run(*plan_, QUILL_EXAMPLE_TEXT));
  }
  static void TearDownTestSuite() {
    delete plan_;
    plan_ = nullptr;
  }
  static const Road& road() { return plan_->road; }
  static inline RunPlan* plan_ = nullptr;
};
