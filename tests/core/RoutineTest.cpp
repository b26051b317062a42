/*
 * Checks how a Scene drives coroutine routines: when they first run, what each kind of wait
 * resumes on, and how they end. A component starts a routine under a name, RunFrame resumes it,
 * and the tests read the order of execution from numbers the routines append to a shared list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace rr {
namespace {

struct Owner : Component {
  std::vector<int> steps;
  Routine Frames() {
    steps.push_back(1);
    co_await NextFrame{};
    steps.push_back(2);
    co_await NextFrame{};
    steps.push_back(3);
  }
  Routine Seconds(float s) {
    steps.push_back(10);
    co_await WaitSeconds{s};
    steps.push_back(11);
  }
  Routine RealSeconds(float s) {
    steps.push_back(20);
    co_await WaitRealSeconds{s};
    steps.push_back(21);
  }
  bool flag = false;
  Routine Until() {
    // A named local lives in the coroutine's frame, so the condition stays valid while the routine
    // is suspended.
    WaitUntil wait{[this] { return flag; }};
    co_await wait;
    steps.push_back(30);
  }
  bool done = false;
  Routine Flag() {
    // The wait reads the member through this pointer, so the component must outlive it.
    co_await WaitFlag{&done};
    steps.push_back(31);
  }
  Routine Forever() {
    while (true) {
      steps.push_back(40);
      co_await NextFrame{};
    }
  }
};

class RoutineTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::SetQuiet(true); }
  void Frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) scene.RunFrame(dt);
  }
  // Must stay declared before owner, whose initializer creates an object in it.
  Scene scene;
  Owner* owner = scene.CreateObject("o")->AddComponent<Owner>();
};

TEST_F(RoutineTest, FirstStepRunsInsideTheStartingCall) {
  owner->StartRoutine("Frames", owner->Frames());
  EXPECT_EQ(owner->steps, (std::vector<int>{1}));
  Frames(1);
  EXPECT_EQ(owner->steps, (std::vector<int>{1, 2}));
  Frames(5);
  EXPECT_EQ(owner->steps, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(scene.routineCount(), 0u);
}

TEST_F(RoutineTest, GameTimeWaitsFollowTheTimeScaleRealTimeWaitsDoNot) {
  // At half scale a 0.1 s frame adds 0.05 s of game time, so the 0.3 s waits take six frames in
  // game time and three in real time.
  scene.time.timeScale = 0.5f;
  owner->StartRoutine("Seconds", owner->Seconds(0.3f));
  owner->StartRoutine("Real", owner->RealSeconds(0.3f));
  Frames(2);  // 0.1 game s, 0.2 real s
  EXPECT_EQ(owner->steps, (std::vector<int>{10, 20}));
  Frames(1);  // 0.15 game s, 0.3 real s
  EXPECT_EQ(owner->steps, (std::vector<int>{10, 20, 21}));
  Frames(3);  // 0.3 game s
  EXPECT_EQ(owner->steps, (std::vector<int>{10, 20, 21, 11}));
}

TEST_F(RoutineTest, WaitUntilResumesInTheFirstFrameTheConditionHolds) {
  owner->flag = true;  // already true: still waits for the next frame
  owner->StartRoutine("Until", owner->Until());
  owner->StartRoutine("Flag", owner->Flag());
  EXPECT_TRUE(owner->steps.empty());
  Frames(1);
  EXPECT_EQ(owner->steps, (std::vector<int>{30}));
  Frames(2);
  owner->done = true;  // like an HTTP request finishing between frames
  Frames(1);
  EXPECT_EQ(owner->steps, (std::vector<int>{30, 31}));
}

TEST_F(RoutineTest, StopByNameAndDeathWithTheObject) {
  owner->StartRoutine("A", owner->Forever());
  owner->StartRoutine("B", owner->Frames());
  owner->StopRoutine("A");
  EXPECT_FALSE(owner->IsRoutineRunning("A"));
  EXPECT_TRUE(owner->IsRoutineRunning("B"));
  Frames(1);
  // The 40 comes from A's first step, run inside StartRoutine before the stop; a second 40 would
  // mean A had been resumed.
  EXPECT_EQ(owner->steps, (std::vector<int>{40, 1, 2}));

  owner->StartRoutine("A", owner->Forever());
  // Forever never returns, so the count can reach zero only if removing the object drops its
  // routines.
  scene.Destroy(&owner->gameObject());
  Frames(3);
  EXPECT_EQ(scene.routineCount(), 0u);
}

TEST_F(RoutineTest, RoutinesMayStartAndStopOthersWhileTheSchedulerRuns) {
  struct Chain : Component {
    int count = 0;
    Routine Spawn(int depth) {
      ++count;
      co_await NextFrame{};
      // The new routine's first step runs inside this call, so count rises while the parent is
      // still being resumed.
      if (depth > 0) StartRoutine("Spawn", Spawn(depth - 1));
      StopRoutine("Never");
    }
    Routine Never() {
      co_await NextFrame{};
      count += 100;
    }
  };
  auto* c = scene.CreateObject("c")->AddComponent<Chain>();
  c->StartRoutine("Never", c->Never());
  c->StartRoutine("Spawn", c->Spawn(3));
  Frames(6);
  // Spawn runs at depths 3, 2, 1 and 0, which gives the 4.
  EXPECT_EQ(c->count, 4 + 100);  // Never resumed in the first frame, before Spawn stopped it
}

}  // namespace
}  // namespace rr
