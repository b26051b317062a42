// The reduced-motion setting: stored at once and kept across launches; no shake
// on a death; the half turn, the panel turns and the combo blink become fades;
// the world plays out the same either way.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "camera/CameraScroller.h"
#include "camera/PixelArtCamera.h"
#include "engine/core/Trace.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/storage/Settings.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "player/Bot.h"
#include "tests/support/MainGame.h"

namespace rr {
namespace {

float ShakeAfterDeath(test::MainGame& g) {
  g.Play(2);
  g.gm->OnPlayerDeath();
  return g.scene->mainCamera->gameObject().GetComponent<PixelArtCamera>()->shakeTime;
}

TEST(ReducedMotion, TheSettingIsStoredAndStopsTheDeathShake) {
  const std::string dir = test::TestScene::TempFolder("rr_reduced_motion");
  std::filesystem::remove_all(dir);
  {
    test::MainGame g(dir, 11, false);
    EXPECT_GT(ShakeAfterDeath(g), 0.0f);
    g.gm->ToggleReducedMotion();
  }
  {
    test::MainGame again(dir, 11, false);
    again.Play();
    EXPECT_TRUE(again.gm->reducedMotion) << "kept for the next launch";
    EXPECT_EQ(ShakeAfterDeath(again), 0.0f);
  }
  std::filesystem::remove_all(dir);
}

float Alpha(const Ref<SpriteRenderer>& fade) {
  const SpriteRenderer* f = fade.Get();
  return f && f->gameObject().activeInHierarchy() ? f->color.a : 0.0f;
}

// The view's roll in degrees, 0 to 360.
float Roll(test::MainGame& g) {
  const float z = g.scene->mainCamera->transform().eulerAngles().z;
  return std::fmod(z + 720.0f, 360.0f);
}

TEST(ReducedMotion, TheHalfTurnIsAQuickFadeInsteadOfASpin) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced" : "full");
    test::MainGame g(test::TestScene::TempFolder("rr_reduced_turn"), 11);
    g.Play(5);
    g.gm->reducedMotion = reduced;  // after the start, which reads the stored setting
    g.gm->TitleToPlay();
    for (int f = 0; f < 600 && !g.gm->inGame; ++f) g.Play();
    ASSERT_TRUE(g.gm->inGame);
    g.Play(60);
    auto* scroller = g.scene->mainCamera->gameObject().GetComponent<CameraScroller>();
    ASSERT_NE(scroller->fade.Get(), nullptr);
    scroller->Rotate();
    int frames = 0, between = 0;
    float darkest = 0;
    while (scroller->isRotating() && frames < 120) {
      g.Play();
      ++frames;
      const float roll = Roll(g);
      between += roll > 5 && roll < 175;
      darkest = std::max(darkest, Alpha(scroller->fade));
    }
    EXPECT_NEAR(frames, 20, 1) << "a third of a second either way";
    EXPECT_NEAR(Roll(g), 180, 0.01f) << "upside down at the end";
    EXPECT_EQ(Alpha(scroller->fade), 0.0f);
    if (reduced) {
      EXPECT_EQ(between, 0) << "no frame shows the view part-turned";
      EXPECT_GT(darkest, 0.9f);
    } else {
      EXPECT_GT(between, 10);
      EXPECT_EQ(darkest, 0.0f);
    }
  }
}

// Seed 6's bot run catches reverse ladders: the world, its score and every
// traced event are the same with the setting on.
TEST(ReducedMotion, TheWorldPlaysOutTheSame) {
  std::vector<std::string> traces[2];
  for (const bool reduced : {false, true}) {
    test::MainGame g(test::TestScene::TempFolder("rr_reduced_trace"), 6, true, true);
    g.Play(5);
    g.gm->reducedMotion = reduced;  // after the start, which reads the stored setting
    g.gm->TitleToPlay();
    Bot bot;
    for (int f = 0; f < 60 * 60; ++f) {
      g.input.BeginFrame();
      bot.Think(*g.scene, g.input);
      g.Play();
      if (!g.gm->inGame && !g.gm->inTut && g.gm->turning() == 0) break;
    }
    traces[reduced] = g.trace.lines();
  }
  int flips = 0;
  for (const std::string& l : traces[0]) flips += l.find("\"flip\"") != std::string::npos;
  EXPECT_GT(flips, 0) << "no half turn in this run: pick another seed";
  EXPECT_GT(traces[0].size(), 100u);
  EXPECT_TRUE(traces[0] == traces[1]);
}

TEST(ReducedMotion, PanelsFadeInsteadOfTurningAndTakeNoInputMeanwhile) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced" : "full");
    test::MainGame g(test::TestScene::TempFolder("rr_reduced_panels"), 11);
    g.Play(5);
    g.gm->reducedMotion = reduced;  // after the start, which reads the stored setting
    g.gm->TitleToSettings();
    float darkest = 0;
    bool turnedOver = false;
    int frames = 0;
    for (; g.gm->turning() > 0 && frames < 120; ++frames) {
      // Enter pressed all through the change: nothing may take it.
      g.input.BeginFrame();
      if (frames % 2) {
        g.input.KeyUp(Key::Enter);
      } else {
        g.input.KeyDown(Key::Enter);
      }
      g.Play();
      darkest = std::max(darkest, Alpha(g.gm->screenFade));
      for (GameObject* p : {g.gm->titleScreen.Get(), g.gm->settings.Get()})
        turnedOver |= p->activeSelf() && std::abs(p->transform().eulerAngles().y) > 1;
    }
    EXPECT_NEAR(frames, 30, 2) << "half a second either way";
    EXPECT_TRUE(g.gm->settings->activeSelf());
    EXPECT_FALSE(g.gm->titleScreen->activeSelf());
    EXPECT_EQ(Alpha(g.gm->screenFade), 0.0f);
    EXPECT_EQ(turnedOver, !reduced);
    EXPECT_EQ(darkest > 0.9f, reduced);
    // Once shown, the panel answers keys again.
    g.input.BeginFrame();
    g.Play();
    g.input.BeginFrame();
    g.input.KeyDown(Key::Escape);
    g.Play();
    EXPECT_EQ(g.gm->turning(), 1) << "back to the title";
  }
}

TEST(ReducedMotion, TheComboBlinkBecomesOneFade) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced" : "full");
    test::MainGame g(test::TestScene::TempFolder("rr_reduced_blink"), 11);
    g.Play(5);
    g.gm->reducedMotion = reduced;  // after the start, which reads the stored setting
    GameObject* note = g.gm->comboIncreased.Get();
    ASSERT_NE(note, nullptr);
    g.gm->StartRoutine("ComboIncreased", g.gm->ComboIncreased());
    int shows = 0;
    bool was = false;
    std::set<float> alphas;
    for (int f = 0; f < 200; ++f) {
      const bool now = note->activeSelf();
      shows += now && !was;
      was = now;
      if (now) alphas.insert(note->GetComponent<Text>()->color.a);
      g.Play();
    }
    EXPECT_FALSE(note->activeSelf());
    EXPECT_EQ(g.scene->time.timeScale, 1.0f);
    EXPECT_EQ(shows, reduced ? 1 : 5);
    EXPECT_EQ(alphas.size() > 10, reduced) << "a fade passes through many alphas";
  }
}

}  // namespace
}  // namespace rr
