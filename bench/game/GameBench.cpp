// Frames per second of the main scene played headless by the bot on one thread,
// as `rungrush --headless --autostart --bot` runs it (audio mixed, no trace).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/audio/HeadlessAudio.h"
#include "engine/audio/Mixer.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/storage/Settings.h"
#include "player/Bot.h"
#include "scenes/Scenes.h"
#include "engine/render/RenderContext.h"

namespace {

std::string AssetsDir() {
  if (const char* env = std::getenv("RUNGRUSH_ASSETS"); env && *env) return env;
  return RR_ASSETS_DIR;
}

// One game for the whole program: the game's single instances (the manager,
// the audio controller) are per process. Seed 1, restarted after every death.
struct Game {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "rungrush_game_bench";
  rr::Application app;
  rr::Input input;
  rr::Settings settings{Prepare(dir)};
  rr::Mixer mixer{48000};
  rr::PhysicsSystem physics;
  rr::RenderContext render;
  rr::Services services;
  std::unique_ptr<rr::Scene> scene;
  std::unique_ptr<rr::HeadlessAudio> audio;
  rr::Bot bot;
  bool ok = false;

  static std::string Prepare(const std::filesystem::path& d) {
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d.string();
  }

  Game() {
    rr::Log::SetQuiet(true);
    app.dataPath = dir.string();
    app.assetsPath = AssetsDir();
    app.headless = true;
    mixer.SetFloat("volume", rr::Mixer::kSilenceDb);
    services.app = &app;
    services.input = &input;
    services.settings = &settings;
    services.mixer = &mixer;
    services.render = &render;
    services.physics = &physics;  // no HTTP: every request fails at once, as offline
    scene = std::make_unique<rr::Scene>(services);
    scene->AddSystem(&physics);
    rr::SceneOptions options;
    options.assetsPath = app.assetsPath;
    options.seed = 1;
    options.autostart = true;
    ok = rr::BuildScene("main", *scene, options);
    audio = std::make_unique<rr::HeadlessAudio>(mixer);
  }

  void Frame() {
    input.BeginFrame();
    bot.Think(*scene, input);
    scene->RunFrame(1.0f / 60.0f);
    audio->Pump(scene->time.unscaledDeltaTime);
  }
};

Game& TheGame() {
  static Game* game = new Game();  // left to the process exit, like the game's own objects
  return *game;
}

void BM_BotPlaysMainScene(benchmark::State& state) {
  Game& g = TheGame();
  if (!g.ok) {
    state.SkipWithError("the main scene did not build");
    return;
  }
  constexpr int kFrames = 600;  // ten seconds of play per iteration
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) g.Frame();
  }
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // Seconds of computing for one hour of play (216,000 frames).
  state.counters["s_per_hour"] =
      benchmark::Counter(frames / 216000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BotPlaysMainScene)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
