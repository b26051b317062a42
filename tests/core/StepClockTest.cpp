/*
 * Feeds StepClock frame times and checks how many fixed steps each Advance call reports, with
 * leftover time carried into later calls.
 */
#include <gtest/gtest.h>

#include "engine/core/StepClock.h"

namespace rr {
namespace {

TEST(StepClock, TurnsRealTimeIntoWholeSteps) {
  struct Case {
    const char* what;
    std::vector<double> frames;  // real seconds per shown frame
    std::vector<int> steps;      // steps due after each
  } cases[] = {
      {"a 60 Hz display: one step a frame", {1 / 60.0, 1 / 60.0, 1 / 60.0}, {1, 1, 1}},
      {"a 144 Hz display: a step every second or third frame",
       {1 / 144.0, 1 / 144.0, 1 / 144.0, 1 / 144.0, 1 / 144.0},
       {0, 0, 1, 0, 1}},
      {"a 30 Hz display: two steps a frame", {1 / 30.0, 1 / 30.0}, {2, 2}},
      {"a stall runs a few steps and drops the rest", {0.5, 1 / 60.0}, {4, 1}},
      {"time going backwards counts as none", {-1.0, 1 / 60.0}, {0, 1}},
  };
  for (const auto& c : cases) {
    // At 144 Hz a frame is worth 0.417 of a step, so the running sum passes 1 on the third frame
    // and 2 on the fifth.
    StepClock clock(1 / 60.0, 4);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(clock.Advance(c.frames[i]), c.steps[i]) << c.what << ", frame " << i;
    }
  }
}

TEST(StepClock, KeepsTheRemainderSoNoTimeIsLost) {
  StepClock clock(1 / 60.0, 4);
  int steps = 0;
  for (int i = 0; i < 7200; ++i) steps += clock.Advance(1 / 144.0);  // 50 s at 144 Hz
  // 50 s at 60 steps a second is 3000; rounding in the sum may leave the last step just short.
  EXPECT_NEAR(steps, 3000, 1);
}

}  // namespace
}  // namespace rr
