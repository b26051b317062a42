#include <gtest/gtest.h>

#include "tests/player/ClimbStage.h"

namespace rr::test {
namespace {

struct Sheet {
  ClimbStage w;
  AnimationController* a = nullptr;
  std::vector<int> shown;
  // Ranges: {first, last, exit (0 none), speed (0 rate 1), highPriority}.
  Sheet(std::vector<AnimationController::Range> ranges, bool comboSensitive = false) {
    Scene::BuildScope b(*w.scene);
    GameObject* o = w.scene->CreateObject("Sprite");
    a = o->AddComponent<AnimationController>();
    a->animRanges = std::move(ranges);
    a->comboSensitive = comboSensitive;
    a->onFrame = [this](int f) { shown.push_back(f); };
  }
  static AnimationController::Range R(int first, int last, int exit = 0, float speed = 0, bool hp = false) {
    AnimationController::Range r(first, last);
    r.exit = exit;
    r.speed = speed;
    r.highPriority = hp;
    return r;
  }
  // Frames of 1/60 s until n frames have been shown.
  int FramesFor(size_t n) {
    int frames = 0;
    while (shown.size() < n && frames < 10000) {
      w.Frame(1);
      ++frames;
    }
    return frames;
  }
};

TEST(Animation, RateFromRangeSpeedAndCombo) {
  // One frame lasts 0.09 s: 5.4 engine frames at rate 1, 2.7 at rate 2, 3.6 at 1.5.
  auto framesFor4 = [](float speed, bool comboSensitive, float comboSpeed) {
    Sheet s({Sheet::R(0, 3, 0, speed)}, comboSensitive);
    s.a->time = 0.09f;
    s.w.gm->comboSpeed = comboSpeed;
    const int n = s.FramesFor(4);
    EXPECT_EQ(s.shown, (std::vector<int>{1, 2, 3, 0}));
    return n;
  };
  EXPECT_EQ(framesFor4(0, false, 5), 4 * 6);  // speed 0 is rate 1; combo ignored
  EXPECT_EQ(framesFor4(2, false, 0), 4 * 3);
  EXPECT_EQ(framesFor4(0, true, 5), 4 * 4);  // 1 + 0.1 x 5
}

TEST(Animation, LongFramesAdvanceOneFramePerEngineFrame) {
  Sheet s({Sheet::R(0, 5)});
  s.a->time = 0.001f;
  s.w.Frame(3);
  EXPECT_EQ(s.shown, (std::vector<int>{1, 2, 3}));
}

TEST(Animation, ExitFramesAndPriority) {
  // 0: loop 0-3, no exit. 1: one-shot 4-6 with exit 7 (left after its last frame).
  // 2: loop 8-9. 3: high-priority 10-11. 4: one-shot 12-13 that only a cut-in leaves.
  auto sheet = [] {
    return std::make_unique<Sheet>(std::vector<AnimationController::Range>{
        Sheet::R(0, 3), Sheet::R(4, 6, 7), Sheet::R(8, 9), Sheet::R(10, 11, 0, 0, true), Sheet::R(12, 13, 99)});
  };
  auto tick = [](Sheet& s) {
    const size_t n = s.shown.size() + 1;
    s.FramesFor(n);
    return s.shown.back();
  };
  {
    SCOPED_TRACE("a range without exit frame is left at the next tick; the one-shot plays to its end");
    auto s = sheet();
    s->w.Frame(1);
    s->a->ChangeState(1);
    EXPECT_EQ(tick(*s), 4);
    s->a->ChangeState(2);
    EXPECT_EQ(tick(*s), 5);
    EXPECT_EQ(tick(*s), 6);
    EXPECT_EQ(tick(*s), 8);  // exit 7 = last + 1
  }
  {
    SCOPED_TRACE("a request while a change to an exit-frame range is pending is ignored");
    auto s = sheet();
    s->w.Frame(1);
    s->a->ChangeState(1);
    s->a->ChangeState(2);
    EXPECT_EQ(s->a->pendingState(), 1);
    s->a->ChangeState(3);  // high priority replaces it
    EXPECT_EQ(s->a->pendingState(), 3);
    s->a->ChangeState(0);  // the current state: the pending change stays
    EXPECT_EQ(s->a->pendingState(), 3);
  }
  {
    SCOPED_TRACE("a high-priority request cuts into a one-shot before its exit frame");
    auto s = sheet();
    s->w.Frame(1);
    s->a->ChangeState(4);
    EXPECT_EQ(tick(*s), 12);
    EXPECT_EQ(tick(*s), 13);
    s->a->ChangeState(0);
    EXPECT_EQ(tick(*s), 12);  // exit beyond last + 1: loops on
    s->a->ChangeState(3);
    EXPECT_EQ(tick(*s), 10);
  }
}

}  // namespace
}  // namespace rr::test
