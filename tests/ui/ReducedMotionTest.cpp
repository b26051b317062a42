// The reduced-motion setting: stored at once, kept across launches, and no
// shake on a death while it is on.
#include <gtest/gtest.h>

#include <filesystem>

#include "camera/PixelArtCamera.h"
#include "engine/render/Camera.h"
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

}  // namespace
}  // namespace rr
