// The title's mode choice: TABLES and LEVELS are played by the bot for a while,
// keep their own best score, post nothing and name themselves on the game-over
// screen; CLASSIC comes back with the chunk generator.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "audio_background/AudioController.h"
#include "audio_background/AudioSpectrum.h"
#include "engine/core/Log.h"
#include "engine/platform/headless/HeadlessPlatform.h"
#include "engine/input/InputScript.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "game/GameMode.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "ladders/LadderGenerator1.h"
#include "ladders/LadderGenerator2.h"
#include "player/Bot.h"
#include "scenes/MainScene.h"
#include "tests/support/TestScene.h"

namespace rr {
namespace {

struct Game : test::TestScene {
  GameManager* gm = nullptr;
  GameMode* modes = nullptr;

  explicit Game(const std::string& dir)
      : TestScene(test::TestSceneOptions().WithMixer(48000).WithFreshSettings(dir)) {
    app.assetsPath = RR_ASSETS_DIR;
    app.dataPath = dir;
    app.headless = true;
    GameManager::instance = nullptr;
    SceneOptions options;
    options.assetsPath = RR_ASSETS_DIR;
    options.seed = 5;
    options.serverUrl = "http://127.0.0.1:9";  // nobody there: a post would only log
    BuildMainScene(*scene, options);
    gm = GameManager::instance;
    modes = scene->FindComponent<GameMode>();
  }
  ~Game() {
    scene.reset();
    GameManager::instance = nullptr;
    AudioController::instance = nullptr;
    AudioSpectrum::instance = nullptr;
  }
  static GameObject* Find(GameObject* under, const std::string& name) {
    if (under->name == name) return under;
    for (GameObject* c : under->children())
      if (GameObject* f = Find(c, name)) return f;
    return nullptr;
  }
  void Tap(const Ref<GameObject>& panel, const std::string& name) {
    GameObject* o = Find(panel.Get(), name);
    ASSERT_NE(o, nullptr) << name;
    EventSystem* es = EventSystem::current;
    ASSERT_NE(es, nullptr);
    const glm::vec2 p = es->CanvasToScreen(es->CanvasPosition(*o));
    std::ostringstream s;
    s << "1 touch down 0 " << p.x << " " << p.y << "\n3 touch up 0 " << p.x << " " << p.y << "\n";
    std::string error;
    auto script = InputScript::Parse(s.str(), error);
    ASSERT_TRUE(script) << error;
    Play(*script, 30);
  }
  // Frames with an input script (frames count from 0 at the call).
  void Play(InputScript script, int frames) {
    int n = 0;
    HeadlessPlatform platform;
    platform.script = &script;
    platform.beforeFrame = [&](Scene&) {
      if (++n >= frames) app.Quit();
    };
    app.quitRequested = false;
    platform.Run(*scene, input, HeadlessOptions{});
  }
  // The bot plays for a while, then the run ends as by a fall. True when the
  // run was going all the while.
  bool PlayThenFall(int frames) {
    Bot bot;
    int n = 0;
    bool going = true, over = false;
    HeadlessPlatform platform;
    platform.beforeFrame = [&](Scene& s) {
      ++n;
      if (n < frames) {
        bot.Think(s, input);
        if (n > 60) going = going && gm->inGame;
      } else if (n == frames) {
        gm->gameObject().Invoke("OnPlayerDeath");  // as the character does once it has dropped out of view
      }
      over = n > frames && !gm->inGame && !gm->inTut;
      if (over || n > frames + 60) app.Quit();
    };
    app.quitRequested = false;
    platform.Run(*scene, input, HeadlessOptions{});
    return going && over;
  }
};

TEST(ModesFlow, EachModeFromTheTitlePlaysToItsEndWithItsOwnBest) {
  Log::SetQuiet(true);
  const std::string dir = test::TestScene::TempFolder("rr_e2e_modes");
  Game g(dir);
  ASSERT_NE(g.modes, nullptr);
  g.Play(InputScript{}, 10);
  EXPECT_EQ(g.modes->mode, GameMode::Mode::Classic);

  const struct {
    GameMode::Mode mode;
    const char* name;
    const char* key;
  } rounds[] = {{GameMode::Mode::Tables, "TABLES", "highScoreTables"}, {GameMode::Mode::Levels, "LEVELS", "highScoreLevels"}};
  for (const auto& r : rounds) {
    g.Tap(g.gm->titleScreen, "Mode");
    ASSERT_EQ(g.modes->mode, r.mode);
    EXPECT_FALSE(g.gm->ladderGenerator);
    EXPECT_EQ(g.gm->highScoreKey, r.key);
    g.Tap(g.gm->titleScreen, "PLAY");
    ASSERT_TRUE(g.PlayThenFall(60 * 8)) << r.name;
    // The ladders came from the chosen generator only.
    GameObject* parent = g.modes->LadderParent();
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent->activeSelf());
    EXPECT_EQ(g.modes->chunks->gameObject().childCount(), 0);
    EXPECT_FALSE(g.modes->chunks->gameObject().activeSelf());
    EXPECT_EQ(g.modes->label->text, r.name);
    g.Play(InputScript{}, 150);  // the tally
    const int best = g.settings->GetInt(r.key);
    EXPECT_EQ(best, static_cast<int>(g.gm->score));
    EXPECT_EQ(g.settings->GetInt("highScore"), 0) << "the classic best is the online board's";
    g.gm->GameOverToTitle();
    g.Play(InputScript{}, 40);
  }
  // A mode is not changed during a run.
  g.Tap(g.gm->titleScreen, "Mode");
  EXPECT_EQ(g.modes->mode, GameMode::Mode::Classic);
  EXPECT_TRUE(g.gm->ladderGenerator);
  EXPECT_FALSE(g.modes->levels->gameObject().activeSelf());
  EXPECT_TRUE(g.modes->chunks->gameObject().activeSelf());
  g.gm->TitleToPlay();
  g.Play(InputScript{}, 60);
  EXPECT_FALSE(g.modes->Next());
  EXPECT_EQ(g.modes->mode, GameMode::Mode::Classic);
}

}  // namespace
}  // namespace rr
