// The autoplayer on the real main scene, with either controller.
#include <gtest/gtest.h>

#include "player/Bot.h"
#include "engine/physics/BoxCollider.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "player/Logger.h"
#include "player/MovementController.h"
#include "player/WindowsMovementController.h"
#include "tests/support/MainGame.h"

namespace rr {
namespace {

TEST(Bot, PlaysWithKeysOrTouch) {
  for (const bool keys : {true, false}) {
    SCOPED_TRACE(keys ? "keys" : "touch");
    test::MainGame g(test::TestScene::TempFolder("rr_bot_controller"), 3);
    GameObject* p = g.scene->FindWithTag("Player");
    ASSERT_NE(p, nullptr);
    MovementController* touch = nullptr;
    for (MovementController* mc : p->GetComponents<MovementController>()) {
      const bool isKeys = dynamic_cast<WindowsMovementController*>(mc) != nullptr;
      mc->SetEnabled(isKeys == keys);
      if (isKeys == keys) touch = mc;
    }
    g.gm->player = touch;
    Bot bot;
    g.gm->TitleToPlay();
    int moves = 0, last = 0;
    for (int f = 0; f < 60 * 40; ++f) {
      g.input.BeginFrame();
      bot.Think(*g.scene, g.input);
      g.Play();
      const int index = g.gm->logger ? g.gm->logger->index : 0;
      moves += std::max(0, index - last);
      last = index;
      if (!g.gm->inGame && !g.gm->inTut && g.gm->turning() == 0) g.gm->GameOverToPlay(false);
    }
    EXPECT_GE(moves, 5);
  }
}

// A bot that has played a while keeps reads of the ladders between looks; it must
// choose as a new one would, also after the rungs move and their boxes change.
TEST(Bot, KeptReadsChooseAsAFreshBotAfterRungsChange) {
  test::MainGame g(test::TestScene::TempFolder("rr_bot_kept"), 3);
  ASSERT_NE(g.gm->player, nullptr);
  const MovementController& mc = *g.gm->player;
  Bot kept;
  g.gm->TitleToPlay();
  int differ = 0, changed = 0, compared = 0;
  for (int f = 0; f < 60 * 30; ++f) {
    if (f % 300 == 150) {
      // Every rung of every ladder is moved a little and its box resized.
      for (GameObject* ladder : g.gm->ladderGenerator->gameObject().children()) {
        const Ladder* l = ladder->GetComponent<Ladder>();
        if (!l) continue;
        for (int i = 0; i < l->segmentCount(); ++i) {
          GameObject* seg = l->Segment(i);
          if (!seg) continue;
          Transform& t = seg->transform();
          t.SetLocalPosition(t.localPosition() + glm::vec3(0, (f / 300 % 2) ? 0.2f : -0.3f, 0));
          if (auto* box = seg->GetComponent<BoxCollider>()) box->size.y *= (f / 300 % 2) ? 1.5f : 0.5f;
          ++changed;
        }
      }
    }
    g.input.BeginFrame();
    if (g.gm->inGame) {
      Bot fresh;
      ++compared;
      if (kept.Choose(*g.scene, mc) != fresh.Choose(*g.scene, mc)) ++differ;
    }
    kept.Think(*g.scene, g.input);
    g.Play();
    if (!g.gm->inGame && !g.gm->inTut && g.gm->turning() == 0) g.gm->GameOverToPlay(false);
  }
  EXPECT_GT(changed, 0);
  EXPECT_GT(compared, 600);
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace rr
