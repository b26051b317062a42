/*
 * Pins the Random generator to exact outputs for known seeds, then checks that a saved state
 * replays the same draws and that integer ranges keep their bounds. Some calls use the generator's
 * shared state, others a State the caller holds.
 */
#include <gtest/gtest.h>

#include "engine/core/Random.h"

namespace rr {
namespace {

TEST(RandomTest, GoldenValuesAfterSeeding) {
  struct Case {
    int seed;
    Random::State state;
    float values[5];
  };
  const Case cases[] = {
      {0, {{2462723854u, 1020716019u, 454327756u, 1275600319u}},
       {0.886853993f, 0.263958961f, 0.0124749551f, 0.673236549f, 0.0325221457f}},
      {42, {{939911724u, 3948730756u, 321366731u, 3317318717u}},
       {0.660615742f, 0.126880065f, 0.111701913f, 0.814939439f, 0.0791056231f}},
  };
  for (const Case& c : cases) {
    Random::InitState(c.seed);
    // Compared before any draw, because drawing moves the state on.
    EXPECT_EQ(Random::GetState(), c.state) << c.seed;
    for (float v : c.values) EXPECT_EQ(Random::Value(), v) << c.seed;
  }
}

TEST(RandomTest, StateSaveAndRestoreReplaysTheSequence) {
  Random::InitState(7);
  Random::Value();
  const Random::State saved = Random::GetState();
  const float a = Random::Value(), b = Random::Value();
  Random::SetState(saved);
  EXPECT_EQ(Random::Value(), a);
  EXPECT_EQ(Random::Value(), b);
}

TEST(RandomTest, IntegerRangeIsHalfOpen) {
  Random::State s = Random::StateFromSeed(3);
  for (int i = 0; i < 1000; ++i) {
    const int v = Random::Range(s, -2, 3);
    EXPECT_GE(v, -2);
    EXPECT_LT(v, 3);
  }
  // An empty or reversed range has no valid result, so the lower argument comes back.
  EXPECT_EQ(Random::Range(s, 5, 5), 5);
  EXPECT_EQ(Random::Range(s, 5, 1), 5);
}

}  // namespace
}  // namespace rr
