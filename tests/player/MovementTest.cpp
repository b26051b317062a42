#include <gtest/gtest.h>

#include "camera/CameraScroller.h"
#include "tests/player/ClimbStage.h"

namespace rr::test {
namespace {

struct DeathProbe : Component {
  int calls = 0;
  DeathProbe() { AddHandler("OnPlayerDeath", &DeathProbe::Hit); }
  void Hit() { ++calls; }
};

TEST(LadderCheck, CreditsEachOrdinarySegmentOnceAndStopsAtTheTop) {
  ClimbStage w;
  w.gm->inGame = true;
  // Segments at y 5, 4.5, 4, 3.5, 3 (lowest "Bot").
  w.AddLadder(0, 5, {"Top", "", "", "", "Bot"});
  auto* mc = w.AddCharacter({0, 2.85f, MovementController::kDepth});
  mc->climbSpeed = 1.5f;
  w.Frame(1);
  ASSERT_TRUE(mc->currentLadder);  // the low ray meets "Bot": held, no credit
  EXPECT_FLOAT_EQ(mc->combo, 1);
  EXPECT_EQ(w.Count("catch"), 1);
  EXPECT_FALSE(mc->atTop);

  for (int i = 0; i < 120 && !mc->atTop; ++i) w.Frame(1);  // about 1.1 s at 1.5 per second
  ASSERT_TRUE(mc->atTop);
  EXPECT_EQ(w.Count("credit"), 3);  // three untagged rungs, each once
  EXPECT_EQ(w.Count("catch"), 1);
  // 1 -> 1.05 -> 1.1 -> 1.15; the drain starts at once, the last credit being 0.33 s old.
  EXPECT_NE(w.trace.lines().back().find("\"combo\":1.15"), std::string::npos);
  EXPECT_LT(mc->combo, 1.15f);
  w.Frame(1);  // resting 0.5625 below the ladder's position
  EXPECT_NEAR(mc->targetPosition().y, 5 - 0.5625f, 1e-5f);
}

TEST(LadderCheck, OnlyThePlayerGetsSpecialLadderEffects) {
  for (const std::string who : {"Player", "Follow"}) {
    SCOPED_TRACE(who);
    ClimbStage w;
    w.gm->inGame = true;
    w.AddLadder(0, 5, {"Top", "", "", "Bot"}, "Snake", 5);
    w.AddLadder(2.5f, 5, {"Top", "", "", "Bot"}, "slide", 4);
    auto* snakeClimber = w.AddCharacter({0.3f, 2.9f, MovementController::kDepth}, who);
    auto* slider = w.AddCharacter({2.2f, 3.3f, MovementController::kDepth}, who);
    slider->vel = {4, 0, 0};
    const bool player = who == "Player";
    ASSERT_TRUE(snakeClimber->LadderCheck());
    ASSERT_TRUE(slider->LadderCheck());
    EXPECT_EQ(snakeClimber->up, player ? -1 : 1);
    EXPECT_FLOAT_EQ(slider->vel.x, player ? 0.0f : 4.0f);
    EXPECT_FLOAT_EQ(slider->comboTimer, player ? 3.0f : 0.0f);
    // Everyone snaps to the column on a catch.
    EXPECT_FLOAT_EQ(snakeClimber->potentialPos.x, 0.0f);
    EXPECT_FLOAT_EQ(slider->potentialPos.x, 2.5f);
    // Followers credit nothing; the player's snake ray met an untagged rung.
    EXPECT_EQ(w.Count("credit"), player ? 1 : 0);
    EXPECT_EQ(w.Count("catch"), player ? 2 : 0);
  }
}

TEST(LadderCheck, ASpecialLadderActsOnceHoweverOftenItIsCaught) {
  ClimbStage w;
  w.gm->inGame = true;
  w.AddLadder(0, 5, {"Top", "", "", "Bot"}, "Reverse", 6);
  w.AddLadder(2.5f, 5, {"Top", "", "", "Bot"}, "Snake", 5);
  Ladder* slide = w.AddLadder(-2.5f, 5, {"Top", "", "", "Bot"}, "slide", 4);
  auto* turner = w.AddCharacter({0, 2.9f, MovementController::kDepth});
  auto* snaked = w.AddCharacter({2.5f, 2.9f, MovementController::kDepth});
  CameraScroller* scroller;
  {
    Scene::BuildScope b(*w.scene);
    scroller = w.cam->gameObject().AddComponent<CameraScroller>();
    scroller->player = turner;
  }
  for (int again = 0; again < 3; ++again) {
    w.Frame(40);  // caught, and the half turn has ended
    for (auto* mc : {turner, snaked}) ASSERT_TRUE(mc->currentLadder);
    EXPECT_FALSE(scroller->isRotating());
    // Let go (climbed off an end) and caught again.
    for (auto* mc : {turner, snaked}) mc->currentLadder = nullptr;
    snaked->up = 1;
  }
  w.Frame(1);
  EXPECT_EQ(w.Count("flip"), 1);
  EXPECT_EQ(snaked->up, 1);

  // A slide-up ladder throws from every hold, but sets the boost up only once.
  auto* slid = w.AddCharacter({-2.5f, 3.3f, MovementController::kDepth});
  ASSERT_EQ(slid->LadderCheck(), slide);
  EXPECT_FLOAT_EQ(slid->comboTimer, 3);
  slid->comboTimer = 0;
  slid->vel.x = 4;
  ASSERT_EQ(slid->LadderCheck(), slide);
  EXPECT_FLOAT_EQ(slid->comboTimer, 0);
  EXPECT_FLOAT_EQ(slid->vel.x, 4);
}

TEST(LadderCheck, ALadderMetByTheHighRayAloneStaysHeld) {
  ClimbStage w;
  w.gm->inGame = true;
  w.AddLadder(0, 5, {"Top", "", "", "Bot"});  // the lowest rung's box ends at 3.25
  auto* mc = w.AddCharacter({0, 2.9f, MovementController::kDepth});  // low ray at 3.1, high at 3.9
  mc->climbSpeed = 0.5f;
  for (int i = 0; i < 60; ++i) {
    w.Frame(1);
    ASSERT_TRUE(mc->currentLadder) << i;
  }
  EXPECT_EQ(w.Count("catch"), 1);
  EXPECT_GE(w.Count("credit"), 1);  // it climbed on and the low ray met the rungs
}

TEST(LadderCheck, JumpDelayCatchesOnlyATopAfterAnUnboostedUpJump) {
  struct Case {
    const char* name;
    const char* segTag;
    int lastJump;
    bool boosted;
    bool caught;
  } cases[] = {
      {"top after up-jump", "Top", 0, false, true},
      {"ordinary rung", "", 0, false, false},
      {"after side jump", "Top", 1, false, false},
      {"boosted", "Top", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClimbStage w;
    w.gm->inGame = true;
    w.AddLadder(0, 5, {c.segTag, "", ""});
    // 1 unit below the top rung; the low ray also meets a rung, which does not count here.
    auto* mc = w.AddCharacter({0, 4.0f, MovementController::kDepth});
    mc->ladderCheckDelay = 0.1f;
    mc->lastJump = c.lastJump;
    mc->boosted = c.boosted;
    mc->touchDelay = 1;
    Ladder* got = mc->LadderCheck();
    EXPECT_EQ(got != nullptr, c.caught);
    EXPECT_EQ(mc->atTop, c.caught);
    EXPECT_FLOAT_EQ(mc->ladderCheckDelay, c.caught ? 0.0f : 0.1f);
    EXPECT_FLOAT_EQ(mc->touchDelay, c.caught ? 0.0f : 1.0f);
    EXPECT_EQ(w.Count("credit"), 0);
  }
}

TEST(LadderCheck, LetsGoWhenTheLowRayMissesAndLockToRungOnASnake) {
  ClimbStage w;
  w.gm->inGame = true;
  auto* l = w.AddLadder(0, 5, {"Top", ""});
  auto* mc = w.AddCharacter({0, 4.3f, MovementController::kDepth});
  w.Frame(1);
  ASSERT_TRUE(mc->currentLadder);
  l->transform().SetPosition({0, 3.5f, -1});  // its lowest rung is now below the low ray
  mc->FixedUpdate();
  EXPECT_FALSE(mc->currentLadder);
  EXPECT_FALSE(mc->atTop);

  // A snake of 5 at y 10 rests the climber 0.25 above its head: 10 - 10 + 2.25.
  mc->currentLadder = w.AddLadder(0, 10, {"Bot", "", "", "", "Top"}, "Snake", 5);
  EXPECT_FLOAT_EQ(mc->LockToRung().y, 2.25f);
}

TEST(Combo, CreditRoundsToHundredthsAndStopsAtTheCap) {
  struct Case {
    float combo, maxCombo, expected;
  } cases[] = {
      {1.0f, 5, 1.05f},   {4.99f, 5, 5.0f},   {5.0f, 5, 5.0f},     {5.237f, 5, 5.24f},
      {1.96f, 5, 1.99f},  // raised, then stepped to hundredths
      {1.125f, 1, 1.12f}, {1.375f, 1, 1.38f},  // exact halves go to the even neighbour
  };
  for (const Case& c : cases) {
    ClimbStage w;
    w.gm->inGame = true;
    w.AddLadder(0, 5, {"Top", "", ""});
    auto* mc = w.AddCharacter({0, 4.3f, MovementController::kDepth});
    mc->combo = c.combo;
    mc->maxCombo = c.maxCombo;
    mc->LadderCheck();
    EXPECT_FLOAT_EQ(mc->combo, c.expected) << c.combo;
    EXPECT_FLOAT_EQ(mc->comboTimer, 0.1f);
  }
}

TEST(Combo, DrainAtATopOvershootsBelowOne) {
  ClimbStage w;
  w.gm->inGame = true;
  w.AddLadder(0, 5, {"Top", "", ""});
  auto* mc = w.AddCharacter({0, 4.6f, MovementController::kDepth});
  w.Frame(1);
  ASSERT_TRUE(mc->atTop);
  mc->combo = 1.05f;
  mc->comboTimer = -1;
  w.Frame(10);
  EXPECT_NEAR(mc->combo, 1.05f - 20.0f / 60.0f, 1e-5f);  // about 0.72, and no further
}

TEST(Death, JustPastTwoUnitsBelowTheViewAndOnlyOnce) {
  ClimbStage w;
  w.gm->inGame = true;
  auto* probe = w.gm->gameObject().AddComponent<DeathProbe>();
  // View bottom: camera y 1 - half-height 5 = -4; the line is at -6.
  auto* mc = w.AddCharacter({0, -6.0f, MovementController::kDepth});
  w.Frame(2);
  EXPECT_EQ(probe->calls, 0);
  mc->potentialPos.y = -6.01f;
  w.Frame(1);
  EXPECT_EQ(probe->calls, 1);
  EXPECT_TRUE(mc->isDead);
  // Still below and in a run: no second report in this life.
  w.gm->inGame = true;
  mc->potentialPos = {0, -7, MovementController::kDepth};
  w.Frame(3);
  EXPECT_EQ(probe->calls, 1);

  auto* ghost = w.AddCharacter<OpenGhost>({0, -6.5f, MovementController::kDepth}, "Follow");
  Ref<GameObject> ghostObj = &ghost->gameObject();
  w.Frame(2);
  EXPECT_FALSE(ghostObj);
  EXPECT_EQ(probe->calls, 1);
}

TEST(Movement, GrabbedFollowersSlowTheClimbAndStrengthenThePull) {
  ClimbStage w;
  w.gm->inGame = true;
  w.gm->tutorialSpeed = 1;
  w.AddLadder(0, 5, {"Top", "", "", "", "", "", ""});
  auto* climber = w.AddCharacter({0, 2.5f, MovementController::kDepth});
  auto* faller = w.AddCharacter({3, 0, MovementController::kDepth});
  climber->climbSpeed = 3;
  faller->gravity = -10;
  w.Frame(1);  // set-up and catch
  climber->grabbed = 2;
  faller->grabbed = 2;
  faller->vel = glm::vec3(0);
  const float y0 = climber->potentialPos.y;
  w.Frame(1);
  EXPECT_NEAR(climber->potentialPos.y - y0, 1.0f / 60.0f, 1e-5f);  // 3 / (2 + 1) per second
  EXPECT_NEAR(faller->vel.y, -30.0f / 60.0f, 1e-5f);               // three times the pull
}

}  // namespace
}  // namespace rr::test
