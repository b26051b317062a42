// A newcomer's first minute: the hint at the top of the first ladder, and a
// hints screen that says what the game does.
#include <gtest/gtest.h>

#include <string>

#include "engine/input/Input.h"
#include "engine/ui/Text.h"
#include "player/Bot.h"
#include "player/MovementController.h"
#include "tests/support/MainGame.h"

namespace rr {
namespace {

void CollectTexts(const GameObject& o, std::string& out) {
  for (const auto& c : o.components())
    if (const auto* t = dynamic_cast<const Text*>(c.get())) out += t->text + "\n";
  for (const GameObject* child : o.children()) CollectTexts(*child, out);
}

// Left alone at the top of the first ladder, the world waits and the hint
// shows; once the climb begins the hint goes and the world moves again.
TEST(FirstRun, TheHintShowsAtTheTopOfTheFirstLadderUntilTheClimbBegins) {
  for (int seed : {1, 2, 6, 9}) {
    SCOPED_TRACE(seed);
    test::MainGame g(test::TestScene::TempFolder("rr_first_run"), seed);
    g.Play(5);
    g.gm->TitleToPlay();
    int shownAt = -1;
    for (int f = 0; f < 600 && shownAt < 0; ++f) {
      g.Play();
      if (g.gm->tutorialAnim && g.gm->tutorialAnim->activeSelf()) shownAt = f;
    }
    ASSERT_GE(shownAt, 120) << "never shown, or shown before the 2 s wait";
    ASSERT_TRUE(g.gm->inGame);
    EXPECT_EQ(g.gm->tutorialSpeed, 0.0f) << "the world waits for the first move";
    const float score = g.gm->score;
    g.Play(60);
    EXPECT_EQ(g.gm->score, score);
    EXPECT_TRUE(g.gm->tutorialAnim->activeSelf());

    // Then the player climbs on (the bot here): the hint goes and the world moves.
    Bot bot;
    bool hidden = false;
    for (int f = 0; f < 600 && !hidden; ++f) {
      g.input.BeginFrame();
      bot.Think(*g.scene, g.input);
      g.Play();
      hidden = !g.gm->tutorialAnim->activeSelf() && g.gm->inGame;
    }
    g.Play(60);
    EXPECT_GT(g.gm->tutorialSpeed, 0.0f);
    EXPECT_TRUE(hidden) << "the hint stays after the climb has begun";
  }
}

TEST(FirstRun, TheHintsScreenSaysClimbingIsAutomaticAndWhatColoursMean) {
  test::MainGame g(test::TestScene::TempFolder("rr_hints_text"));
  std::string texts;
  CollectTexts(*g.gm->hintsUI, texts);
  EXPECT_EQ(texts.find("HOLD"), std::string::npos) << texts;
  EXPECT_NE(texts.find("CLIMB ON YOUR OWN"), std::string::npos) << texts;
  for (const char* speed : {"THE LOOK TELLS THE SPEED", "SLOW", "MEDIUM", "FAST"})
    EXPECT_NE(texts.find(speed), std::string::npos) << speed;
}

}  // namespace
}  // namespace rr
