// The special ladders' callouts: each kind told once, when one first comes into
// view in a run, and never again on this install; a damaged stored value is safe.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"
#include "game/LadderCallouts.h"
#include "ladders/LadderGenerator.h"
#include "player/Bot.h"
#include "tests/support/MainGame.h"

namespace rr {
namespace {

// Plays a bot run of up to `seconds` and returns the kinds called out, in order.
std::vector<int> PlayAndListCallouts(test::MainGame& g, int seconds) {
  auto* callouts = g.scene->FindComponent<LadderCallouts>();
  EXPECT_NE(callouts, nullptr);
  if (!callouts) return {};
  g.Play(5);
  EXPECT_EQ(callouts->showing(), 0) << "nothing on the title";
  g.gm->TitleToPlay();
  Bot bot;
  std::vector<int> shown;
  for (int f = 0; f < 60 * seconds; ++f) {
    g.input.BeginFrame();
    bot.Think(*g.scene, g.input);
    g.Play();
    const int now = callouts->showing();
    if (now && (shown.empty() || shown.back() != now)) {
      shown.push_back(now);
      const Text* t = callouts->text.Get();
      EXPECT_TRUE(t && t->gameObject().activeInHierarchy());
      EXPECT_EQ(t ? t->text : "", LadderCallouts::Line(now));
      // A ladder of that kind is there to be seen.
      bool there = false;
      for (const GameObject* l : g.gm->ladderGenerator->gameObject().children())
        there |= LadderCallouts::KindOf(l->tag) == now;
      EXPECT_TRUE(there) << now;
    }
    if (!g.gm->inGame && !g.gm->inTut && g.gm->turning() == 0) break;
  }
  return shown;
}

TEST(Callouts, EachSpecialLadderIsToldOncePerInstall) {
  const std::string dir = test::TestScene::TempFolder("rr_callouts");
  std::filesystem::remove_all(dir);
  int seen = 0;
  {
    test::MainGame g(dir, 3, false);
    const std::vector<int> shown = PlayAndListCallouts(g, 150);
    ASSERT_GE(shown.size(), 2u) << "the first specials come within 30 s";
    for (int kind : shown) {
      EXPECT_EQ(seen & kind, 0) << "told twice: " << kind;
      seen |= kind;
    }
    EXPECT_EQ(g.settings->GetInt("seenLadders"), seen);
    g.scene->SendApplicationQuit();  // the settings reach storage
  }
  {
    // The next launch tells only what the first did not.
    test::MainGame again(dir, 3, false);
    for (int kind : PlayAndListCallouts(again, 150)) EXPECT_EQ(seen & kind, 0) << kind;
  }
  std::filesystem::remove_all(dir);
}

TEST(Callouts, ADamagedStoredValueTellsEverythingAgain) {
  const std::string dir = test::TestScene::TempFolder("rr_callouts_damaged");
  Settings st(dir);
  for (int good : {0, 5, 15}) {
    st.SetInt("seenLadders", good);
    EXPECT_EQ(LadderCallouts::Seen(st), good);
  }
  for (int bad : {-1, 16, 1 << 30}) {
    st.SetInt("seenLadders", bad);
    EXPECT_EQ(LadderCallouts::Seen(st), 0) << bad;
  }
  st.SetString("seenLadders", "slide,snake");
  EXPECT_EQ(LadderCallouts::Seen(st), 0);
  st.SetFloat("seenLadders", 3.0f);
  EXPECT_EQ(LadderCallouts::Seen(st), 0);
  ASSERT_TRUE(st.Save());
  {
    test::MainGame g(dir, 3, false);
    EXPECT_FALSE(PlayAndListCallouts(g, 60).empty());
  }
  std::filesystem::remove_all(dir);
}

TEST(Callouts, OnlyTheFourSpecialTagsNameAKind) {
  const struct {
    const char* tag;
    int kind;
  } cases[] = {
      {"slide", LadderCallouts::SLIDE_UP}, {"Snake", LadderCallouts::SNAKE},   {"Reverse", LadderCallouts::REVERSE},
      {"Follow", LadderCallouts::FOLLOW},  {"Untagged", 0},                     {"", 0},
      {"Slide", 0},                        {"snake", 0},                        {"Reverse ", 0},
      {"Follo", 0},                        {"Coin", 0},                         {"Player", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LadderCallouts::KindOf(c.tag), c.kind) << '"' << c.tag << '"';
}

}  // namespace
}  // namespace rr
