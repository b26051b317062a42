// The screen operations of the game manager: the card turn, the score tally and
// its badge, the name check, and the stored settings across a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "online/Leaderboard.h"

namespace rr {
namespace {

std::string TempDir(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("rr_ui_" + std::string(name) + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(dir);
  return dir.string();
}

// A manager with its screens as bare objects, a leaderboard without network
// (each post logs "not connected" at once, which counts the posts) and settings on disk.
struct Screens {
  Application app;
  Input input;
  std::string dir;
  std::unique_ptr<Settings> settings;
  Services svc;
  std::unique_ptr<Scene> scene;
  GameManager* gm = nullptr;
  GameObject *title = nullptr, *options = nullptr, *badge = nullptr;
  Text *scoreText = nullptr, *hsText = nullptr;
  InputField* name = nullptr;
  int posts = 0;

  explicit Screens(const char* test) : dir(TempDir(test)) {
    Log::SetQuiet(true);
    GameManager::instance = nullptr;
    settings = std::make_unique<Settings>(dir);
    svc.app = &app;
    svc.input = &input;
    svc.settings = settings.get();
    scene = std::make_unique<Scene>(svc);
    {
      Scene::BuildScope b(*scene);
      gm = scene->CreateObject("GameManager")->AddComponent<GameManager>();
      gm->useFixedSeed = true;
      auto* lb = scene->CreateObject("Leaderboard")->AddComponent<Leaderboard>();
      lb->key = "123456789012345";
      gm->leaderboard = lb;
      title = scene->CreateObject("Title");
      options = scene->CreateObject("Settings");
      options->SetActive(false);
      gm->titleScreen = title;
      gm->settings = options;
      GameObject* over = scene->CreateObject("GameOver");
      gm->restart = over;
      scoreText = scene->CreateObject("Score", over)->AddComponent<Text>();
      hsText = scene->CreateObject("Best", over)->AddComponent<Text>();
      name = scene->CreateObject("Name", over)->AddComponent<InputField>();
      badge = scene->CreateObject("Badge", over);
      badge->transform().SetLocalScale({0, 0, 1});
      gm->scoreText = scoreText;
      gm->hsText = hsText;
      gm->hsName = name;
      gm->newHighScore = badge;
    }
    Log::SetSink([this](LogLevel, std::string_view m) { posts += m == "not connected"; });
    Frame();
    posts = 0;  // the launch post
  }
  ~Screens() {
    Log::SetSink(nullptr);
    scene.reset();
    GameManager::instance = nullptr;
    std::filesystem::remove_all(dir);
  }
  void Frame() {
    input.BeginFrame();
    scene->RunFrame(1.0f / 60);
  }
};

TEST(Screens, TallyCountsUpAndGreetsOnlyABeatenHighScore) {
  struct Case {
    float score;
    int stored;
    std::vector<std::string> someShown;  // first steps of the score text, in order
    std::string lastStep;                // the last value before the final text
    std::string finalScore, finalBest;
    int storedAfter;
    int posts;
    bool badge;
  };
  const Case cases[] = {
      {1234.5f, 1000, {"14", "28", "42"}, "1246", "1234", "1234", 1234, 1, true},
      {50.9f, 100, {"2", "4", "6"}, "52", "50", "100", 100, 0, false},
      {0.0f, 100, {}, "", "0", "100", 100, 0, false},
      {100.0f, 100, {"3", "6"}, "102", "100", "100", 100, 0, false},  // equal: not a new high score
      {199.5f, 200, {"3", "6"}, "201", "199", "200", 200, 0, false},  // a step short, tally passes it
      {200.0f, 100, {"4", "8"}, "200", "200", "200", 200, 1, true},   // last step lands on the score
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    Screens s("tally");
    s.settings->SetInt("highScore", c.stored);
    s.hsText->text = std::to_string(c.stored);
    s.gm->score = c.score;
    std::vector<std::string> shown;
    s.gm->StartRoutine("AddUpScore", s.gm->AddUpScore());
    EXPECT_EQ(s.posts, c.posts) << "the post starts as soon as the tally does";
    shown.push_back(s.scoreText->text);
    std::string best1246;
    for (int f = 0; f < 120 && s.gm->IsRoutineRunning("AddUpScore"); ++f) {
      s.Frame();
      shown.push_back(s.scoreText->text);
      if (s.scoreText->text == "1246") best1246 = s.hsText->text;
    }
    ASSERT_FALSE(s.gm->IsRoutineRunning("AddUpScore"));
    EXPECT_EQ(shown.back(), c.finalScore);
    EXPECT_EQ(s.hsText->text, c.finalBest);
    for (size_t i = 0; i < c.someShown.size(); ++i) EXPECT_EQ(shown[i], c.someShown[i]);
    if (!c.lastStep.empty()) {
      EXPECT_EQ(shown[shown.size() - 2], c.lastStep);
    }
    if (c.score == 1234.5f) {
      EXPECT_EQ(shown.size(), 90u);
      EXPECT_EQ(best1246, "1246");
    }
    EXPECT_EQ(s.settings->GetInt("highScore"), c.storedAfter);
    for (int f = 0; f < 20; ++f) s.Frame();
    EXPECT_EQ(s.badge->transform().localScale().x, c.badge ? 1.0f : 0.0f);
    EXPECT_EQ(s.posts, c.posts);
  }
}

TEST(Screens, NameIsStoredAndPostedOnlyWhenChanged) {
  Screens s("name");
  s.settings->SetString("name", "none");
  s.name->text = "Kim";
  s.gm->GameOverToTitle();
  EXPECT_EQ(s.settings->GetString("name"), "Kim");
  EXPECT_EQ(s.posts, 1);
  for (int f = 0; f < 40; ++f) s.Frame();
  s.gm->GameOverToTitle();  // unchanged
  EXPECT_EQ(s.posts, 1);
  s.name->text = "";  // an emptied name is a change too
  s.gm->GameOverToPlay();
  EXPECT_EQ(s.settings->GetString("name"), "");
  EXPECT_EQ(s.posts, 2);
  EXPECT_EQ(s.badge->transform().localScale(), glm::vec3(0, 0, 1));
}

// Leaving the game-over screen while a beaten high score is still being counted
// ends the tally there: the badge stays down for the next run's game over and
// no figures change behind the title.
TEST(Screens, LeavingDuringTheTallyEndsItAndTheBadgeStaysDown) {
  for (const bool toTitle : {false, true}) {
    SCOPED_TRACE(toTitle ? "TITLE" : "PLAY AGAIN");
    Screens s("leave_tally");
    s.settings->SetInt("highScore", 1000);
    s.gm->score = 1234.5f;
    s.gm->StartRoutine("AddUpScore", s.gm->AddUpScore());
    for (int f = 0; f < 5; ++f) s.Frame();
    if (toTitle) {
      s.gm->GameOverToTitle();
    } else {
      s.gm->GameOverToPlay();
    }
    const std::string shown = s.scoreText->text;
    for (int f = 0; f < 150; ++f) s.Frame();
    EXPECT_FALSE(s.gm->IsRoutineRunning("AddUpScore"));
    EXPECT_EQ(s.scoreText->text, shown);
    EXPECT_EQ(s.badge->transform().localScale(), glm::vec3(0, 0, 1));
    EXPECT_EQ(s.settings->GetInt("highScore"), 1234);
  }
}

TEST(Screens, CardTurnHidesOnlyAfterAQuarterTurn) {
  Screens s("turn");
  s.gm->TitleToSettings();
  // The first step ran inside the call.
  EXPECT_NEAR(s.title->transform().localEulerAngles().y, 360.0f - 6.0f, 1e-3f);
  // 6 degrees a frame at 60 fps: the 15th step completes the quarter turn, the next frame hides.
  int frames = 0;
  while (s.title->activeSelf() && frames < 100) {
    EXPECT_FALSE(s.options->activeSelf());
    if (frames == 14) {
      EXPECT_NEAR(s.title->transform().localEulerAngles().y, 270.0f, 1e-2f);  // edge-on, still shown
    }
    s.Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 15);
  EXPECT_TRUE(s.options->activeSelf());
  EXPECT_EQ(s.title->transform().localRotation(), glm::quat(1, 0, 0, 0));
  EXPECT_NE(s.options->transform().localRotation(), glm::quat(1, 0, 0, 0));  // shown edge-on, turning in
  for (int f = 0; f < 20; ++f) s.Frame();
  EXPECT_EQ(s.options->transform().localRotation(), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(s.gm->turning(), 0);
}

TEST(Screens, TogglesResetAndHighScoreResetWritesAtOnce) {
  Screens s("toggles");
  s.gm->ToggleHot();
  s.gm->ToggleHot();
  s.gm->ToggleBroken();
  EXPECT_FALSE(s.gm->hotOn);
  EXPECT_TRUE(s.gm->brokenOn);
  s.settings->SetInt("highScore", 55);
  s.settings->Save();
  s.gm->ResetHighScore();
  Settings reread(s.dir);
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.GetInt("highScore"), 0);
}

TEST(Screens, HighScoreAndNameSurviveARestart) {
  Screens s("restart");
  s.settings->SetString("name", "none");
  s.gm->score = 321.7f;
  s.gm->StartRoutine("AddUpScore", s.gm->AddUpScore());
  s.name->text = "Ada";
  s.gm->GameOverToTitle();
  s.scene->SendApplicationQuit();  // the manager writes the settings on the way out
  Settings next(s.dir);
  ASSERT_TRUE(next.Load());
  EXPECT_EQ(next.GetInt("highScore"), 321);
  EXPECT_EQ(next.GetString("name"), "Ada");
}

}  // namespace
}  // namespace rr
