// The game-over screen's figures: height, coins and best combo followed through
// a played run and started afresh by the next, one key away; no rank without a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/input/Input.h"
#include "engine/ui/Text.h"
#include "online/Leaderboard.h"
#include "player/Bot.h"
#include "player/MovementController.h"
#include "tests/support/MainGame.h"

namespace rr {
namespace {

// Counts the coins that reach the manager, beside it.
struct CoinCounter : Component {
  int n = 0;
  CoinCounter() { AddHandler("OnCoin", &CoinCounter::OnCoin); }
  void OnCoin(int) { ++n; }
};

std::string TwoDecimals(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  return buf;
}

TEST(GameOver, ShowsTheRunsFiguresAndOneKeyStartsTheNextRunAfresh) {
  test::MainGame g(test::TestScene::TempFolder("rr_game_over"), 3);
  auto* coins = g.gm->gameObject().AddComponent<CoinCounter>();
  g.Play(5);
  g.gm->TitleToPlay();
  Bot bot;
  bool started = false;
  float startY = 0, top = 0, best = 1;
  for (int f = 0; f < 60 * 45; ++f) {
    g.input.BeginFrame();
    bot.Think(*g.scene, g.input);
    g.Play();
    if (!g.gm->inGame) {
      ASSERT_FALSE(started) << "the bot fell; pick another seed";
      continue;
    }
    const float y = g.gm->player->transform().position().y;
    if (!started) startY = top = y;
    started = true;
    top = std::max(top, y);
    best = std::max(best, g.gm->player->combo);
  }
  ASSERT_TRUE(started);
  g.gm->OnPlayerDeath();
  const std::string height = g.gm->heightText->text;
  ASSERT_TRUE(height.ends_with(" M")) << height;
  EXPECT_GT(top - startY, 10.0f) << "a climb of 45 s";
  EXPECT_NEAR(std::stof(height), top - startY, 1.0f);
  EXPECT_GT(coins->n, 0);
  EXPECT_EQ(g.gm->coinsText->text, std::to_string(coins->n));
  EXPECT_GT(best, 1.0f);
  EXPECT_EQ(g.gm->bestComboText->text, TwoDecimals(best));
  // No server: the rank and the gap are left out, not shown wrong.
  EXPECT_EQ(g.gm->leaderboard->place->text, "");
  EXPECT_EQ(g.gm->leaderboard->gap->text, "");

  // Once the screen has turned in, one key plays again, and the next run counts from nothing.
  for (int f = 0; f < 120 && g.gm->turning() > 0; ++f) g.Play();
  g.input.BeginFrame();
  g.input.KeyDown(Key::Enter);
  g.Play();
  g.input.BeginFrame();
  g.input.KeyUp(Key::Enter);
  EXPECT_TRUE(g.gm->inTut) << "Enter on the game-over screen starts the next run";
  for (int f = 0; f < 600 && !g.gm->inGame; ++f) g.Play();
  ASSERT_TRUE(g.gm->inGame);
  const int before = coins->n;
  float again = 1;
  for (int f = 0; f < 30; ++f) {
    g.Play();
    again = std::max(again, g.gm->player->combo);
  }
  g.gm->OnPlayerDeath();
  EXPECT_LT(std::stof(g.gm->heightText->text), 5.0f);
  EXPECT_EQ(g.gm->coinsText->text, std::to_string(coins->n - before));
  EXPECT_EQ(g.gm->bestComboText->text, TwoDecimals(again));
}

}  // namespace
}  // namespace rr
