// The drawn-only effects around a run: the death's sliding ladders and falling
// climber, the squash on a catch, the combo meter, and reduced motion turning
// the moving ones into fades or nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "effects/CatchSquash.h"
#include "effects/DeathEffect.h"
#include "engine/physics/BoxCollider.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "game/ComboMeter.h"
#include "player/MovementController.h"
#include "tests/support/MainGame.h"

namespace rr {
namespace {

// Height in the view: the pieces keep to it while the camera settles.
float ViewY(Scene& scene, GameObject* o) {
  return o->transform().position().y - scene.mainCamera->transform().position().y;
}

std::vector<GameObject*> Named(Scene& scene, const std::string& name) {
  std::vector<GameObject*> out;
  for (GameObject* o : scene.roots()) {
    if (o->name == name && !o->destroyPending()) out.push_back(o);
  }
  return out;
}

TEST(DeathEffect, RemovedLaddersSlideOutOfTheViewOrFadeWithReducedMotion) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
    const std::string dir = test::TestScene::TempFolder("rr_death_effect");
    test::MainGame g(dir);
    g.Play(30);
    g.gm->reducedMotion = reduced;
    g.gm->StartRun();
    g.Play(240);
    ASSERT_TRUE(g.gm->inGame);
    g.gm->gameObject().Invoke("OnPlayerDeath");
    auto* effect = g.gm->gameObject().GetComponent<DeathEffect>();
    ASSERT_TRUE(effect);
    const std::vector<GameObject*> pieces = Named(*g.scene, "SlidingPiece");
    ASSERT_GT(pieces.size(), 20u) << "every removed ladder segment and coin has its copy";
    EXPECT_EQ(effect->pieceCount(), pieces.size() + 1) << "and the falling climber";
    std::map<GameObject*, float> startY;
    for (GameObject* o : pieces) {
      EXPECT_FALSE(o->GetComponent<BoxCollider>()) << "pictures only: nothing to catch or touch";
      startY[o] = ViewY(*g.scene, o);
    }
    GameObject* climber = Named(*g.scene, "FallingClimber").at(0);
    const glm::quat turn0 = climber->transform().rotation();

    g.Play(3);  // the hit-stop: nothing moves yet
    for (GameObject* o : pieces) EXPECT_NEAR(ViewY(*g.scene, o), startY[o], 1e-4f);
    g.Play(15);
    int moved = 0, faded = 0;
    for (GameObject* o : Named(*g.scene, "SlidingPiece")) {
      moved += ViewY(*g.scene, o) < startY[o] - 0.5f;
      faded += o->GetComponent<SpriteRenderer>()->color.a < 0.9f;
    }
    if (reduced) {
      EXPECT_EQ(moved, 0);
      EXPECT_GT(faded, 20);
      EXPECT_EQ(climber->transform().rotation(), turn0) << "no tumbling";
    } else {
      EXPECT_GT(moved, 20);
      EXPECT_EQ(faded, 0);
      EXPECT_NE(climber->transform().rotation(), turn0);
    }
    g.Play(180);
    EXPECT_EQ(effect->pieceCount(), 0u);
    EXPECT_TRUE(Named(*g.scene, "SlidingPiece").empty());
    EXPECT_TRUE(Named(*g.scene, "FallingClimber").empty());
  }
}

// The first catch of a run (the spawn onto the first ladder) squashes the
// climber's picture for a moment and never its body; reduced motion keeps it still.
TEST(CatchSquash, ACatchSquashesThePictureUnlessMotionIsReduced) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
    const std::string dir = test::TestScene::TempFolder("rr_catch_squash");
    test::MainGame g(dir);
    g.Play(30);
    g.gm->reducedMotion = reduced;
    g.gm->StartRun();
    MovementController* mc = g.gm->player.Get();
    auto* squash = mc->gameObject().GetComponent<CatchSquash>();
    ASSERT_TRUE(squash);
    const glm::vec3 boxSize = mc->gameObject().GetComponent<BoxCollider>()->size;
    GameObject* art = &mc->gameObject().GetComponentInChildren<SpriteRenderer>()->gameObject();
    ASSERT_NE(art, &mc->gameObject()) << "the picture is a child of the body";
    float widest = 1;
    bool caught = false;
    for (int f = 0; f < 240 && !(caught && squash->left() == 0); ++f) {
      g.Play();
      caught |= mc->currentLadder.Get() != nullptr;
      widest = std::max(widest, art->transform().localScale().x);
    }
    ASSERT_TRUE(caught);
    EXPECT_EQ(mc->transform().localScale(), glm::vec3(1));
    EXPECT_EQ(mc->gameObject().GetComponent<BoxCollider>()->size, boxSize);
    if (reduced) {
      EXPECT_FLOAT_EQ(widest, 1);
    } else {
      EXPECT_NEAR(widest, 1 + squash->amount, 0.05f);
    }
    g.Play();
    EXPECT_EQ(art->transform().localScale(), glm::vec3(1)) << "settled";
  }
}

// The meter fills from combo 1 toward the cap in whole pixels and never past it.
TEST(ComboMeter, FillsTowardTheCap) {
  struct Case {
    float combo, cap;
    int filled;
  };
  const Case cases[] = {{1, 5, 0}, {0.9f, 5, 0}, {3, 5, 14}, {5, 5, 28}, {7, 5, 28},
                        {3, 6, 11}, {1.05f, 5, 0}, {1.1f, 5, 1}, {2, 1, 0}, {NAN, 5, 0}};
  for (const Case& c : cases) EXPECT_EQ(ComboMeter::Filled(c.combo, c.cap, 28), c.filled) << c.combo << " of " << c.cap;
}

}  // namespace
}  // namespace rr
