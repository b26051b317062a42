// The autoplayer on the real main scene, with either controller.
#include <gtest/gtest.h>

#include "player/Bot.h"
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

}  // namespace
}  // namespace rr
