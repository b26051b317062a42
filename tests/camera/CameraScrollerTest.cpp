/*
 * Checks the camera at rest, during a run and through a half turn, and separately how a panning
 * object sways. The fixture plays one frame, then switches off the manager, generator and player,
 * so each camera test sets the run state itself and steps frames by hand. Heights are compared
 * both with the camera's own y and with the scroller's maxY.
 */
#include <gtest/gtest.h>

#include "camera/CameraPan.h"
#include "tests/game/PlayField.h"

namespace rr {
namespace {

using testing::PlayField;

class CameraTest : public ::testing::Test {
 protected:
  PlayField w;
  Camera* cam() { return w.camera; }
  float camY() { return w.camera->transform().position().y; }
  void SetUp() override {
    w.Frames(1);
    // Drive the run state by hand: no manager frames, no generator, no player moves.
    w.gm->SetEnabled(false);
    w.gen->SetEnabled(false);
    w.player->SetEnabled(false);
  }
};

TEST_F(CameraTest, BetweenRunsItSettlesAtRestUpright) {
  cam()->transform().SetPosition({4, 9, -2});
  cam()->transform().SetEulerAngles({0, 0, 180});
  w.scroller->maxY = 7;
  w.scroller->moved = true;
  w.Frames(1);
  // One frame covers half the way to the rest point (0, 1, -10): x from 4 to 2, y from 9 to 5, z
  // from -2 to -6.
  EXPECT_EQ(cam()->transform().position(), glm::vec3(2, 5, -6));
  EXPECT_NEAR(cam()->transform().up().y, 1, 1e-6f);
  EXPECT_EQ(w.scroller->maxY, 5);  // reset to 1, then raised to the new height
  EXPECT_FALSE(w.scroller->moved);
  w.Frames(40);
  EXPECT_NEAR(camY(), 1, 1e-5f);
  EXPECT_NEAR(w.scroller->maxY, 1, 1e-5f);
}

TEST_F(CameraTest, ARunSettlesBrieflyThenScrollsAndCatchesUpOnlyOnALadder) {
  w.Frames(30);
  w.gm->inGame = true;
  w.gm->tutorialSpeed = 1;
  w.Frames(18);  // 0.3 s of settling
  EXPECT_NEAR(camY(), 1, 1e-5f);
  // Two more frames get past the settling, so y0 is read with the scroll already under way.
  w.Frames(2);
  const float y0 = camY();
  w.Frames(60);
  EXPECT_NEAR(camY() - y0, 0.25f, 0.01f);

  // High above the threshold but in the air: no catch-up.
  w.player->transform().SetPosition({0, camY() + 4, -1.2f});
  w.player->currentLadder = nullptr;
  const float y1 = camY();
  w.Frames(1);
  EXPECT_NEAR(camY() - y1, 0.25f / 60, 1e-4f);
  EXPECT_FALSE(w.scroller->moved);

  w.gen->Spawn(3, 1);
  w.player->currentLadder = w.gen->TopLadder(3);
  const float gap = w.player->transform().position().y - camY();
  const float y2 = camY();
  w.Frames(1);
  // The catch-up step is the gap times the frame time, just under 4 / 60 or about 0.067, against
  // 0.0042 for plain scrolling.
  EXPECT_NEAR(camY() - y2, gap / 60, 1e-4f);
  EXPECT_TRUE(w.scroller->moved);
  // Auto-scroll resumes from the high-water mark.
  w.player->currentLadder = nullptr;
  const float top = w.scroller->maxY;
  w.Frames(1);
  EXPECT_NEAR(camY(), top + 0.25f / 60, 1e-5f);
  w.gm->tutorialSpeed = 0;
  const float y3 = camY();
  w.Frames(10);
  EXPECT_EQ(camY(), y3);
}

TEST_F(CameraTest, AHalfTurnIsExactlyHalfARevolutionAndTogglesFlippedOnce) {
  w.gm->inGame = true;
  w.gm->tutorialSpeed = 0;
  w.Frames(30);
  const float maxY = w.scroller->maxY;
  w.scroller->Rotate();
  // This call lands while the turn is running and must change nothing, or flipped would toggle
  // back.
  w.scroller->Rotate();
  EXPECT_TRUE(w.player->flipped);
  // Coarse steps of 0.07 s could easily overshoot, so the up vector below shows that the turn ends
  // on exactly 180 degrees.
  for (int i = 0; i < 10; ++i) w.Frames(1, 0.07f);
  EXPECT_FALSE(w.scroller->isRotating());
  EXPECT_TRUE(w.player->flipped);
  EXPECT_NEAR(cam()->transform().up().y, -1, 1e-6f);
  EXPECT_NEAR(cam()->transform().up().x, 0, 1e-5f);
  EXPECT_LT(w.scroller->maxY, maxY);  // the view sank while it turned
  EXPECT_EQ(w.CountTrace("flip"), 1);

  w.scroller->Rotate();
  for (int i = 0; i < 30; ++i) w.Frames(1);
  EXPECT_FALSE(w.player->flipped);
  EXPECT_NEAR(cam()->transform().up().y, 1, 1e-6f);
}

TEST(CameraPanTest, SwaysBetweenZeroAndOneWithPauses) {
  Log::SetQuiet(true);
  Scene scene;
  GameObject* o;
  {
    Scene::BuildScope b(scene);
    o = scene.CreateObject("pan");
    o->AddComponent<CameraPan>();
  }
  auto run = [&](float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) scene.RunFrame(1.0f / 60);
  };
  run(1.95f);
  EXPECT_EQ(o->transform().position().x, 0);  // the first pause
  // The way across takes 5 s, so a pan that sets off within a second of the first check has
  // arrived by 7.95 s.
  run(6.0f);  // 0.2 units per second up to 1
  const float end = o->transform().position().x;
  EXPECT_GE(end, 1);
  EXPECT_LT(end, 1.01f);
  run(0.9f);
  EXPECT_EQ(o->transform().position().x, end);  // resting at the far end
  run(6.5f);
  EXPECT_LE(o->transform().position().x, 0);
}

}  // namespace
}  // namespace rr
