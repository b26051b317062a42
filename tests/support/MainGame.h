#pragma once
// The real main scene, built from the shipped assets with a headless mixer and
// stored settings in a test folder: for tests that need the game as a player
// meets it (screens, music, sounds). The single instances are cleared after the
// scene so that no later game finds a stale one.
#include <string>

#include "audio_background/AudioController.h"
#include "audio_background/AudioSpectrum.h"
#include "engine/audio/HeadlessAudio.h"
#include "game/GameManager.h"
#include "scenes/MainScene.h"
#include "tests/support/TestScene.h"

#ifndef RR_ASSETS_DIR
#error "RR_ASSETS_DIR must name the assets folder"
#endif

namespace rr::test {

struct MainGame : TestScene {
  GameManager* gm = nullptr;

  // fresh: the settings folder is emptied first and removed afterwards.
  // traced: the trace's lines are kept (trace.lines()).
  explicit MainGame(const std::string& dir, int seed = 11, bool fresh = true, bool traced = false)
      : TestScene(Options(dir, fresh, traced)) {
    app.assetsPath = RR_ASSETS_DIR;
    app.dataPath = dir;
    app.headless = true;
    settings->Load();
    GameManager::instance = nullptr;
    SceneOptions options;
    options.assetsPath = RR_ASSETS_DIR;
    options.seed = seed;
    BuildMainScene(*scene, options);
    gm = GameManager::instance;
  }
  ~MainGame() {
    scene.reset();
    GameManager::instance = nullptr;
    AudioController::instance = nullptr;
    AudioSpectrum::instance = nullptr;
  }

  static TestSceneOptions Options(const std::string& dir, bool fresh, bool traced) {
    TestSceneOptions o = TestSceneOptions().WithMixer(48000);
    o = fresh ? o.WithFreshSettings(dir) : o.WithSettings(dir);
    return traced ? o.WithTrace() : o;
  }

  // One frame with the mixer pumped for it, as the headless game does.
  void Play(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      Frame();
      audio.Pump(kFrameTime);
    }
  }

  HeadlessAudio audio{*mixer};
};

}  // namespace rr::test
