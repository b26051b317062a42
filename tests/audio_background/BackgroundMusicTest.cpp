// The background as the player sees it: the shipped line template and colour,
// and the curves' bulge over a minute of the real music.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio_background/BackgroundGenerator.h"
#include "audio_background/BackgroundLine.h"
#include "audio_background/MusicPlayer.h"
#include "engine/render/Camera.h"
#include "engine/render/Color.h"
#include "engine/render/DrawList.h"
#include "engine/render/LineRenderer.h"
#include "tests/support/MainGame.h"

namespace rr {
namespace {

// The lines are drawn in their own colour, not in that colour multiplied by
// itself, which left them (8, 8, 31) on a (5, 5, 13) sky.
TEST(BackgroundAsShipped, LinesAreDrawnInTheirOwnColour) {
  test::MainGame g(test::TestScene::TempFolder("rr_bg_colour"));
  g.Play(3);
  ASSERT_NE(g.scene->mainCamera, nullptr);
  DrawList list;
  list.BuildWorld(*g.scene, *g.scene->mainCamera);
  const uint32_t lineColour = PackColor(HsvToRgb(2.0f / 3.0f, 0.5f, 0.35f));
  int lineVertices = 0;
  for (const SpriteVertex& v : list.vertices) lineVertices += v.color == lineColour;
  EXPECT_GT(lineVertices, 8 * 47 * 4 / 2) << "most of the eight lines' segments carry the line colour";
}

// Over a minute of the shipped music at the title (factor 200), loud passages
// lift the curves by about one line spacing (4 units) and never by much more:
// they used to rise 5 to 10 units, spikes in a view 16 units tall.
TEST(BackgroundAsShipped, MusicBulgesTheCurvesByAboutOneLineSpacing) {
  test::MainGame g(test::TestScene::TempFolder("rr_bg_bulge"));
  BackgroundGenerator* bg = g.gm->backgroundGenerator.Get();
  ASSERT_NE(bg, nullptr);
  std::vector<float> bulges;
  for (int f = 0; f < 3600; ++f) {
    g.Play();
    bulges.push_back(*std::max_element(bg->audio.begin(), bg->audio.end()));
  }
  std::sort(bulges.begin(), bulges.end());
  const auto quantile = [&](float q) { return bulges[static_cast<size_t>(q * static_cast<float>(bulges.size() - 1))]; };
  EXPECT_GT(quantile(0.5f), 1.0f) << "the music still moves the curves";
  EXPECT_GT(quantile(0.95f), 3.0f);
  EXPECT_LT(quantile(0.95f), 5.5f);
  EXPECT_LT(bulges.back(), 8.0f) << "never more than two spacings";
}

// During a run the music speeds up with the world's pace, no further than its
// cap, and glides back to its own speed once the run is over.
TEST(MusicAsShipped, TheMusicLiftsWithThePaceOfARun) {
  test::MainGame g(test::TestScene::TempFolder("rr_music_lift"));
  auto* music = g.scene->FindComponent<MusicPlayer>();
  ASSERT_TRUE(music);
  g.Play(30);
  EXPECT_FLOAT_EQ(music->source.Pitch(), 1.0f) << "the menus play it as written";
  g.gm->StartRun();
  g.Play(60);
  ASSERT_TRUE(g.gm->inGame);
  g.gm->diffSpeed = 2;
  g.Play();
  const float target = 1 + music->liftPerSpeed * g.gm->comboSpeed;
  EXPECT_NEAR(music->LiftTarget(), target, 1e-5f);
  g.Play(90);  // a second of gliding there
  EXPECT_GT(music->source.Pitch(), 1 + 0.4f * (target - 1));
  EXPECT_LE(music->source.Pitch(), 1 + music->liftPerSpeed * g.gm->comboSpeed + 1e-5f);
  g.gm->diffSpeed = 50;
  g.Play();
  EXPECT_FLOAT_EQ(music->LiftTarget(), 1 + music->maxLift);
  g.gm->gameObject().Invoke("OnPlayerDeath");
  g.Play(600);
  EXPECT_NEAR(music->source.Pitch(), 1.0f, 0.002f);
}

}  // namespace
}  // namespace rr
