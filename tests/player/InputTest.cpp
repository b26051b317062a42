#include <gtest/gtest.h>

#include "engine/ui/EventSystem.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIRect.h"
#include "tests/player/ClimbStage.h"

namespace rr::test {
namespace {

// 17 states; the refusals carry an exit frame so that a refusal stays pending
// (the animation never ticks: one frame lasts 1000 s).
AnimationController* AddAnim(GameObject& o) {
  auto* a = o.AddComponent<AnimationController>();
  a->time = 1000;
  for (int s = 0; s < 17; ++s) {
    AnimationController::Range r(s, s);
    if (s == 11 || s == 12) r.exit = s + 1;
    a->animRanges.push_back(r);
  }
  return a;
}

enum class Result { Climb, Up, Left, Right, RefusedLeft, RefusedRight };

struct Outcome {
  Result result;
  bool locked;  // touchUsed afterwards
};

template <class C>
struct Stage {
  ClimbStage w;
  C* mc = nullptr;
  AnimationController* anim = nullptr;
  explicit Stage(float x, bool flipped = false) {
    w.gm->inGame = true;
    w.AddLadder(x, 5, {"Top", "", "", "", "", ""});
    mc = w.template AddCharacter<C>({x, 2.7f, MovementController::kDepth});
    anim = AddAnim(mc->gameObject());
    w.Frame(1);  // catch
    mc->flipped = flipped;
  }
  Outcome Read() const {
    Logger* l = w.logger;
    Result r = Result::Climb;
    if (l->index > 0) {
      r = l->currentLog[0].dir == 2 ? Result::Up : l->currentLog[0].dir == 0 ? Result::Left : Result::Right;
    } else if (anim->pendingState() == 11) {
      r = Result::RefusedLeft;
    } else if (anim->pendingState() == 12) {
      r = Result::RefusedRight;
    }
    return {r, mc->touchUsed};
  }
};

TEST(TouchInput, GestureClassification) {
  const float exactCone = 93.6749725f;  // with dx 35: normalised x is exactly 0.35
  struct Case {
    const char* name;
    float x;
    bool flipped;
    glm::vec2 delta;
    Result expected;
  } cases[] = {
      {"still", 0, false, {4.9f, 0}, Result::Climb},
      {"five pixels is a swipe", 0, false, {5, 0}, Result::Right},
      {"left", 0, false, {-20, 3}, Result::Left},
      {"straight up", 0, false, {0, 30}, Result::Up},
      {"straight down", 0, false, {0, -30}, Result::Up},
      {"inside the cone", 0, false, {35, 94}, Result::Up},
      {"cone edge is sideways", 0, false, {35, exactCone}, Result::Right},
      {"outward at right edge", 3.75f, false, {30, 0}, Result::RefusedRight},
      {"inward at right edge", 3.75f, false, {-30, 0}, Result::Left},
      {"outward at left edge", -3.75f, false, {-30, 0}, Result::RefusedLeft},
      {"flipped: screen right is world left", -3.75f, true, {30, 0}, Result::RefusedLeft},
      {"flipped: screen left is world right", -3.75f, true, {-30, 0}, Result::Right},
      {"flipped in the middle", 0, true, {30, 0}, Result::Left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage<OpenMC> s(c.x, c.flipped);
    s.w.input.TouchDown(0, {0, 0});
    s.w.Frame(1);  // opens the sample
    EXPECT_TRUE(s.mc->touchBegan);
    s.w.input.TouchMove(0, c.delta);
    s.w.Frame(5);  // the sample closes once 0.07 s have passed
    const Outcome o = s.Read();
    EXPECT_EQ(o.result, c.expected);
    const bool jumped = c.expected == Result::Up || c.expected == Result::Left || c.expected == Result::Right;
    EXPECT_EQ(o.locked, jumped);  // refusals and climbs leave the next gesture free
    EXPECT_EQ(s.w.logger->index, jumped ? 1 : 0);
  }
}

TEST(TouchInput, LiftingAFingerEarlyProducesNothing) {
  Stage<OpenMC> s(0);
  s.w.input.TouchDown(0, {0, 0});
  s.w.Frame(1);
  s.w.input.TouchUp(0, {0, 80});
  s.w.Frame(10);
  EXPECT_EQ(s.w.logger->index, 0);
  EXPECT_FALSE(s.mc->touchBegan);
}

TEST(KeyInput, OneMovePerPress) {
  Stage<OpenKeys> s(0);
  s.w.input.KeyDown(Key::Up);
  s.w.Frame(40);  // jumps once, falls back onto the same ladder, key still held
  EXPECT_EQ(s.w.logger->index, 1);
  ASSERT_TRUE(s.mc->currentLadder);
  s.w.input.KeyUp(Key::Up);
  s.w.Frame(2);
  s.w.input.KeyDown(Key::Up);
  s.w.Frame(1);
  EXPECT_EQ(s.w.logger->index, 2);
}

TEST(KeyInput, AKeyUpRightAfterItsMoveSwallowsTheNextPress) {
  Stage<OpenKeys> s(0);
  auto tap = [&s] {
    s.w.input.KeyDown(Key::Up);
    s.w.Frame(1);
    s.w.input.KeyUp(Key::Up);
    s.w.Frame(30);  // back on the ladder
  };
  tap();
  EXPECT_EQ(s.w.logger->index, 1);
  tap();
  EXPECT_EQ(s.w.logger->index, 1);  // swallowed: it only releases the lock
  tap();
  EXPECT_EQ(s.w.logger->index, 2);
}

TEST(KeyInput, AKeyTappedInTheAirMovesRightAfterTheCatch) {
  Stage<OpenKeys> s(0);
  s.w.AddLadder(1.25f, 5, {"Top", "", "", "", "", ""});
  s.w.input.KeyDown(Key::Up);
  s.w.Frame(2);
  s.w.input.KeyUp(Key::Up);
  s.w.Frame(2);  // released: the lock is off
  ASSERT_FALSE(s.mc->currentLadder);
  s.w.input.KeyDown(Key::Right);
  s.w.Frame(1);
  s.w.input.KeyUp(Key::Right);
  s.w.Frame(1);
  EXPECT_EQ(s.w.logger->index, 1);  // still in the air
  s.w.Frame(20);
  ASSERT_EQ(s.w.logger->index, 2);
  EXPECT_EQ(s.w.logger->currentLog[1].dir, 1);
  EXPECT_EQ(s.mc->lastJump, 2);
}

TEST(KeyInput, RefusedEdgeMoveStillNeedsARelease) {
  Stage<OpenKeys> s(3.75f);
  s.w.input.KeyDown(Key::Right);
  s.w.Frame(1);
  EXPECT_EQ(s.anim->pendingState(), 12);
  EXPECT_TRUE(s.mc->touchUsed);
  s.w.Frame(1);  // still held
  s.w.input.KeyUp(Key::Right);
  s.w.Frame(1);
  EXPECT_FALSE(s.mc->touchUsed);
  s.w.input.KeyDown(Key::Left);
  s.w.Frame(1);
  EXPECT_EQ(s.w.logger->index, 1);
  EXPECT_EQ(s.w.logger->currentLog[0].dir, 0);
}

// The mouse arrives as touch 0: a swipe over a few frames, lifted after the sample.
template <class C>
void Swipe(Stage<C>& s, glm::vec2 from, glm::vec2 by) {
  s.w.input.TouchDown(0, from);
  s.w.Frame(1);
  s.w.input.TouchMove(0, from + by);
  s.w.Frame(5);
  s.w.input.TouchUp(0, from + by);
  s.w.Frame(2);
}

TEST(KeyInput, MouseSwipesSteerAlongsideTheKeys) {
  Stage<OpenKeys> s(0);
  Swipe(s, {100, 100}, {60, 0});
  ASSERT_EQ(s.w.logger->index, 1);
  EXPECT_EQ(s.w.logger->currentLog[0].dir, 1);
  EXPECT_FALSE(s.mc->touchUsed);  // lifted: the next gesture or key is free
  s.w.Frame(30);                  // back on a ladder

  // A key right after the swipe moves at once; a tap leaves the keys' lock set,
  // which does not hold the next swipe back.
  s.w.input.KeyDown(Key::Up);
  s.w.Frame(1);
  s.w.input.KeyUp(Key::Up);
  s.w.Frame(30);
  ASSERT_EQ(s.w.logger->index, 2);
  EXPECT_EQ(s.w.logger->currentLog[1].dir, 2);
  EXPECT_TRUE(s.mc->touchUsed);
  Swipe(s, {100, 100}, {-60, 0});
  ASSERT_EQ(s.w.logger->index, 3);
  EXPECT_EQ(s.w.logger->currentLog[2].dir, 0);
}

TEST(KeyInput, AMouseTapWhileAKeyIsHeldGivesNoSecondMove) {
  Stage<OpenKeys> s(0);
  s.w.input.KeyDown(Key::Up);
  s.w.Frame(40);  // jumped, and back on the ladder with the key held
  ASSERT_EQ(s.w.logger->index, 1);
  ASSERT_TRUE(s.mc->currentLadder);
  for (int frames : {1, 12}) {  // a click, and a press held past the sample
    s.w.input.TouchDown(0, {100, 100});
    s.w.Frame(frames);
    s.w.input.TouchUp(0, {100, 100});
    s.w.Frame(10);
    EXPECT_EQ(s.w.logger->index, 1) << frames;
  }
  s.w.input.KeyUp(Key::Up);
  s.w.Frame(2);
  s.w.input.KeyDown(Key::Up);
  s.w.Frame(1);
  EXPECT_EQ(s.w.logger->index, 2);  // the next press moves
}

TEST(TouchInput, ATouchOnAButtonIsNoGesture) {
  auto run = [](auto& s) {
    int presses = 0;
    {
      Scene::BuildScope b(*s.w.scene);
      GameObject* canvas = s.w.scene->CreateObject("Canvas");
      canvas->template AddComponent<EventSystem>();
      GameObject* o = s.w.scene->CreateObject("Pause", canvas);
      o->template AddComponent<UIRect>()->size = {120, 40};
      o->template AddComponent<Button>()->onClick = [&presses] { ++presses; };
    }
    const glm::vec2 centre(225, 400);  // the canvas is the 450 x 800 screen, centred
    Swipe(s, centre, {40, 0});          // lifted on the button: pressed, no jump
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(s.w.logger->index, 0);
    Swipe(s, centre + glm::vec2(0, 200), {40, 0});  // away from it a swipe still jumps
    EXPECT_EQ(s.w.logger->index, 1);
  };
  {
    SCOPED_TRACE("touch scheme");
    Stage<OpenMC> s(0);
    run(s);
  }
  {
    SCOPED_TRACE("keys with the mouse");
    Stage<OpenKeys> s(0);
    run(s);
  }
}

}  // namespace
}  // namespace rr::test
