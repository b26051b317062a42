// Title → settings → hints → leaderboard → play → pause → resume → die → tally
// → type a name → title, with touches and keys from an input script, then a
// restart that finds the name and high score kept; and each screen drawn by the
// game itself in a window.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio_background/AudioController.h"
#include "audio_background/AudioSpectrum.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/platform/headless/HeadlessPlatform.h"
#include "engine/input/InputScript.h"
#include "engine/storage/Settings.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "ladders/LadderGenerator.h"
#include "player/MovementController.h"
#include "scenes/MainScene.h"
#include "tests/support/MainGame.h"
#include "tests/support/TestScene.h"

namespace rr {
namespace {

// The data folder outlives the game, so that a restart finds what it stored.
struct Game : test::MainGame {
  explicit Game(const std::string& dir) : MainGame(dir, 11, false) {}

  // The one panel showing, by name.
  std::string Shown() const {
    std::string shown;
    for (const Ref<GameObject>& p : {gm->titleScreen, gm->settings, gm->hintsUI, gm->leaderboardUI, gm->gameUI,
                                      gm->pause, gm->restart}) {
      if (p && p->activeSelf()) shown += (shown.empty() ? "" : "+") + p->name;
    }
    return shown;
  }
  GameObject* Find(GameObject* under, const std::string& name) const {
    if (under->name == name) return under;
    for (GameObject* c : under->children())
      if (GameObject* f = Find(c, name)) return f;
    return nullptr;
  }
  // Where a button of a panel is on the screen, in pixels.
  glm::vec2 ScreenPos(const Ref<GameObject>& panel, const std::string& name) const {
    GameObject* o = Find(panel.Get(), name);
    EXPECT_NE(o, nullptr) << name;
    EventSystem* es = EventSystem::current;
    return o && es ? es->CanvasToScreen(es->CanvasPosition(*o)) : glm::vec2(0);
  }
};

std::string Tap(int frame, glm::vec2 p) {
  std::ostringstream s;
  s << frame << " touch down 0 " << p.x << " " << p.y << "\n" << frame + 2 << " touch up 0 " << p.x << " " << p.y << "\n";
  return s.str();
}

std::string Key(int frame, const char* key) {
  return std::to_string(frame) + " key down " + key + "\n" + std::to_string(frame + 1) + " key up " + key + "\n";
}

InputScript Parse(const std::string& text) {
  std::string error;
  auto script = InputScript::Parse(text, error);
  EXPECT_TRUE(script) << error;
  return script ? *script : InputScript{};
}

TEST(ScreensFlow, ANewcomerFindsEveryScreenAndKeepsTheirName) {
  Log::SetQuiet(true);
  const std::string dir = (std::filesystem::temp_directory_path() / "rr_e2e_screens").string();
  std::filesystem::remove_all(dir);
  float scoreAtDeath = 0;
  {
    Game g(dir);
    // Menus, by touch and keys: settings (move the volume), back by Escape; hints by
    // the arrows and Enter; the leaderboard by touch; back; play with Enter.
    std::string menu;
    menu += Tap(10, g.ScreenPos(g.gm->titleScreen, "SETTINGS"));
    menu += Tap(60, g.ScreenPos(g.gm->settings, "Volume") - glm::vec2(20, 0));
    menu += Key(70, "Escape");
    menu += Key(110, "Down") + Key(114, "Down") + Key(118, "Enter");
    menu += Key(160, "Escape");
    menu += Tap(200, g.ScreenPos(g.gm->titleScreen, "LEADERBOARD"));
    menu += Key(250, "Escape");
    menu += Key(290, "Enter");
    // In the run: Escape pauses, Enter resumes, then jumps up until the climber falls.
    menu += Key(420, "Escape") + Key(470, "Enter");
    for (int f = 520; f < 6000; f += 25) menu += Key(f, "Up");
    InputScript script = Parse(menu);

    std::map<int, std::string> expectShown = {{5, "Title"},        {50, "Settings"}, {105, "Title"},
                                              {150, "Hints"},      {195, "Title"},   {240, "Leaderboard"},
                                              {285, "Title"},      {330, "GameUI"},  {460, "Pause"},
                                              {510, "GameUI"}};
    int frame = 0, deathFrame = -1;
    bool ran = false, done = false;
    InputScript after;
    HeadlessPlatform platform;
    platform.script = &script;
    platform.beforeFrame = [&](Scene&) {
      ++frame;
      if (auto it = expectShown.find(frame); it != expectShown.end()) {
        EXPECT_EQ(g.Shown(), it->second) << "frame " << frame;
      }
      if (frame == 65) {
        EXPECT_TRUE(g.settings->HasKey("MasterVolume"));
        EXPECT_LT(g.settings->GetFloat("MasterVolume"), 0.0f);
      }
      if (frame == 240) {
        EXPECT_TRUE(g.gm->lbCanvas->activeSelf());
      }
      if (frame == 285) {
        EXPECT_FALSE(g.gm->lbCanvas->activeSelf());
      }
      if (frame == 460) {
        EXPECT_TRUE(g.gm->isPaused);
      }
      if (g.gm->inGame) ran = true;
      if (ran && deathFrame < 0 && !g.gm->inGame && !g.gm->inTut) {
        deathFrame = frame;
        platform.script = nullptr;  // the jumps are over
        scoreAtDeath = g.gm->score;
        std::string over;
        over += Tap(135, g.ScreenPos(g.gm->restart, "Name"));
        over += "140 text Ann\n" + Key(145, "Backspace") + "150 text na\n";
        over += Key(155, "Enter") + Key(160, "Down") + Key(165, "Enter");
        after = Parse(over);
      }
      if (deathFrame > 0) {
        const int rel = frame - deathFrame;
        after.Apply(rel, g.input);
        if (rel == 130) {
          EXPECT_EQ(g.Shown(), "GameOver");
          EXPECT_EQ(g.gm->scoreText->text, std::to_string(static_cast<int>(scoreAtDeath)));
          EXPECT_EQ(g.gm->newHighScore->transform().localScale().x, scoreAtDeath >= 1 ? 1.0f : 0.0f);
        }
        if (rel == 158) {
          EXPECT_EQ(g.gm->hsName->text, "Anna");
        }
        if (rel == 210) {
          EXPECT_EQ(g.Shown(), "Title");
          done = true;
          g.app.Quit();
        }
      }
      if (frame > 9000) g.app.Quit();
    };
    platform.Run(*g.scene, g.input, HeadlessOptions{});
    ASSERT_TRUE(ran) << "the run never started";
    ASSERT_GT(deathFrame, 0) << "the climber never fell";
    EXPECT_TRUE(done);
    EXPECT_EQ(g.settings->GetString("name"), "Anna");
  }
  // A restart finds both kept.
  Settings next(dir);
  ASSERT_TRUE(next.Load());
  EXPECT_EQ(next.GetString("name"), "Anna");
  EXPECT_EQ(next.GetInt("highScore"), static_cast<int>(scoreAtDeath));
  {
    Game again(dir);
    again.scene->RunFrame(1.0f / 60);
    again.gm->OnPlayerDeath();  // the next game-over screen offers the kept name
    EXPECT_EQ(again.gm->hsName->text, "Anna");
    EXPECT_EQ(again.gm->hsText->text, std::to_string(static_cast<int>(scoreAtDeath)));
  }
  std::filesystem::remove_all(dir);
}

// The run's world, as a pause must leave it: every ladder where it was, the same score.
struct WorldShot {
  float score, timeInGame, time;
  std::vector<glm::vec3> ladders;
  bool operator==(const WorldShot&) const = default;
};

WorldShot Shoot(Game& g) {
  WorldShot w{g.gm->score, g.gm->timeInGame, g.scene->time.time, {}};
  for (GameObject* l : g.gm->ladderGenerator->gameObject().children()) w.ladders.push_back(l->transform().position());
  return w;
}

TEST(Pause, TheWorldStandsStillUntilTheCountInAfterResumeHasEnded) {
  Log::SetQuiet(true);
  const std::string dir = std::filesystem::temp_directory_path() / ("rr_pause_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  Game g(dir);
  g.Frame();
  g.gm->TitleToPlay();
  for (int i = 0; i < 600 && !g.gm->inGame; ++i) g.Frame();
  ASSERT_TRUE(g.gm->inGame);
  // Once the card has turned, and still on the way up the first ladder: at its
  // top an idle run waits for the first move.
  for (int i = 0; i < 120 && g.gm->turning() > 0; ++i) g.Frame();
  ASSERT_FALSE(g.gm->player->atTop);

  // Losing focus pauses; five minutes behind the pause screen change nothing.
  g.scene->SendApplicationPause(true);
  g.Frame();
  EXPECT_TRUE(g.gm->isPaused);
  const WorldShot before = Shoot(g);
  ASSERT_FALSE(before.ladders.empty());
  for (int i = 0; i < 5 * 60 * 60; ++i) g.Frame();
  EXPECT_EQ(g.Shown(), "Pause");
  EXPECT_TRUE(Shoot(g) == before);

  // Resume: the card turns back, a count-in shows, the world still stands.
  g.gm->PauseToResume();
  GameObject* count = &g.gm->countIn->gameObject();
  std::vector<std::string> counts;
  int frames = 0;
  for (; g.gm->isPaused && frames < 300; ++frames) {
    if (count->activeInHierarchy() && (counts.empty() || counts.back() != g.gm->countIn->text))
      counts.push_back(g.gm->countIn->text);
    EXPECT_TRUE(Shoot(g) == before) << "frame " << frames;
    g.Frame();
  }
  EXPECT_EQ(counts, (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(g.Shown(), "GameUI");
  EXPECT_FALSE(count->activeSelf());
  // Half a second of turning, about a second of counting.
  EXPECT_GE(frames, 80);
  EXPECT_LE(frames, 100);
  for (int i = 0; i < 30; ++i) g.Frame();
  EXPECT_TRUE(g.gm->inGame);
  EXPECT_GT(g.gm->score, before.score);
  EXPECT_NEAR(g.gm->timeInGame - before.timeInGame, 31.0f / 60, 0.02f);

  // Focus lost during a count-in goes back to the pause screen, the world still stopped.
  g.gm->PlayToPause();
  for (int i = 0; i < 40; ++i) g.Frame();
  g.gm->PauseToResume();
  for (int i = 0; i < 50; ++i) g.Frame();
  ASSERT_TRUE(g.gm->countingIn());
  const WorldShot counting = Shoot(g);
  g.scene->SendApplicationPause(true);
  for (int i = 0; i < 200; ++i) g.Frame();
  EXPECT_EQ(g.Shown(), "Pause");
  EXPECT_FALSE(count->activeSelf());
  EXPECT_TRUE(Shoot(g) == counting);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rr

#ifdef RR_GAME_BIN
namespace rr {
namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Picture LoadPng(const std::string& path) {
  Picture p;
  int n = 0;
  if (stbi_uc* data = stbi_load(path.c_str(), &p.width, &p.height, &n, 3)) {
    p.rgb.assign(data, data + static_cast<size_t>(p.width) * p.height * 3);
    stbi_image_free(data);
  }
  return p;
}

// Share of pixels that differ clearly between two pictures of one size.
float Difference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1;
  size_t differ = 0;
  for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d += std::abs(int(a.rgb[i + k]) - int(b.rgb[i + k]));
    differ += d > 24;
  }
  return static_cast<float>(differ) / static_cast<float>(a.rgb.size() / 3);
}

// Share of the picture taken by its most common colour.
float Plainness(const Picture& p) {
  std::map<uint32_t, size_t> counts;
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
    ++counts[(uint32_t(p.rgb[i]) << 16) | (uint32_t(p.rgb[i + 1]) << 8) | p.rgb[i + 2]];
  }
  size_t most = 0;
  for (const auto& [c, n] : counts) most = std::max(most, n);
  return p.rgb.empty() ? 1.0f : static_cast<float>(most) / static_cast<float>(p.rgb.size() / 3);
}

// Every screen drawn in a real window on a virtual display, each reached by the
// game's own --input script; the seven games run side by side to keep it short.
TEST(ScreensFlow, EveryScreenDrawsInAWindow) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  Log::SetQuiet(true);
  const std::string out = RR_E2E_OUT;
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  std::string toBoard, toHints, toSettings;
  {
    Game layout(out + "/data_layout");  // the window below has the same 450 x 800 pixels
    toBoard = Tap(10, layout.ScreenPos(layout.gm->titleScreen, "LEADERBOARD"));
    toHints = Tap(10, layout.ScreenPos(layout.gm->titleScreen, "HOW TO PLAY"));
    toSettings = Tap(10, layout.ScreenPos(layout.gm->titleScreen, "SETTINGS"));
  }
  struct Shot {
    const char* name;
    std::string script;
    const char* args;
  };
  // The run left alone falls out of the view after about 13 s.
  const Shot shots[] = {
      {"title", "", "--frames 40"},
      {"settings", toSettings, "--frames 70"},
      {"hints", toHints, "--frames 70"},
      {"leaderboard", toBoard, "--frames 70"},
      {"play", "", "--frames 420 --autostart --bot"},
      {"pause", Key(10, "Enter") + Key(150, "Escape"), "--frames 200"},
      {"gameover", Key(10, "Enter"), "--frames 1000"},
  };
  std::string games;
  for (const Shot& s : shots) {
    const std::string base = out + "/" + s.name;
    std::ofstream(base + ".txt") << s.script;
    games += std::string("( ") + RR_GAME_BIN + " --window 450x800 --seed 3 --mute --data-dir " + base + "_data " +
             s.args + " --input " + base + ".txt --screenshot " + base + ".png >" + base + ".log 2>&1; echo $? >" +
             base + ".rc ) &\n";
  }
  std::ofstream(out + "/all.sh") << games << "wait\n";
  const std::string cmd = "xvfb-run -a -s '-screen 0 1024x1024x24' sh " + out + "/all.sh";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  std::vector<Picture> pictures;
  for (const Shot& s : shots) {
    const std::string base = out + "/" + s.name;
    std::ifstream rc(base + ".rc");
    int code = -1;
    rc >> code;
    EXPECT_EQ(code, 0) << s.name << ": see " << base << ".log";
    pictures.push_back(LoadPng(base + ".png"));
    const Picture& p = pictures.back();
    ASSERT_EQ(p.width, 450) << s.name;
    ASSERT_EQ(p.height, 800) << s.name;
    EXPECT_LT(Plainness(p), 0.9f) << s.name << ": a blank picture";
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    for (size_t j = i + 1; j < pictures.size(); ++j) {
      EXPECT_GT(Difference(pictures[i], pictures[j]), 0.01f) << shots[i].name << " looks like " << shots[j].name;
    }
  }
}

}  // namespace
}  // namespace rr
#endif
