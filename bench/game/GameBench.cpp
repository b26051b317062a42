// Frames per second of the main scene on one thread, as `rungrush --headless
// --autostart` runs it (no trace), in three cases:
//  - the bot playing with sound on and the spectrum read, as in a window (what a user's
//    machine computes, less the drawing);
//  - the bot playing muted;
//  - the bot's own run replayed from its recorded inputs without the bot, muted, as
//    the score server replays posted runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/audio/HeadlessAudio.h"
#include "engine/audio/Mixer.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/input/InputRecorder.h"
#include "engine/input/InputScript.h"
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

// One game at a time: the game's single instances (the manager, the audio
// controller) are per process. Seed 1, restarted after every death.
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
  rr::InputRecorder recorder;
  std::optional<rr::InputScript> script;  // set: replay it instead of the bot
  bool ok = false;

  static std::string Prepare(const std::filesystem::path& d) {
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d.string();
  }

  Game(bool sound, std::optional<rr::InputScript> replay = std::nullopt) : script(std::move(replay)) {
    rr::Log::SetQuiet(true);
    app.dataPath = dir.string();
    app.assetsPath = AssetsDir();
    app.headless = true;
    app.drawn = sound;  // a window reads the spectrum for the background
    if (!sound) mixer.SetFloat("volume", rr::Mixer::kSilenceDb);
    services.app = &app;
    services.input = &input;
    services.settings = &settings;
    services.mixer = &mixer;
    services.render = &render;
    services.physics = &physics;  // no HTTP: every request fails at once, as offline
    scene = std::make_unique<rr::Scene>(services);
    scene->AddSystem(&physics);
    recorder.frameCount = &scene->time.frameCount;
    input.recorder = &recorder;
    rr::SceneOptions options;
    options.assetsPath = app.assetsPath;
    options.seed = 1;
    options.autostart = true;
    ok = rr::BuildScene("main", *scene, options);
    audio = std::make_unique<rr::HeadlessAudio>(mixer);
  }

  void Frame() {
    input.BeginFrame();
    if (script) {
      script->Apply(scene->time.frameCount + 1, input);
    } else {
      bot.Think(*scene, input);
    }
    scene->RunFrame(1.0f / 60.0f);
    audio->Pump(scene->time.unscaledDeltaTime);
  }
};

constexpr int kFrames = 600;  // ten seconds of play per iteration

void Report(benchmark::State& state) {
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // Seconds of computing for one hour of play (216,000 frames).
  state.counters["s_per_hour"] =
      benchmark::Counter(frames / 216000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Play(benchmark::State& state, Game& g) {
  if (!g.ok) {
    state.SkipWithError("the main scene did not build");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) g.Frame();
  }
  Report(state);
}

void BM_BotSoundOn(benchmark::State& state) {
  Game g(true);
  Play(state, g);
}
BENCHMARK(BM_BotSoundOn)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_BotSoundOff(benchmark::State& state) {
  Game g(false);
  Play(state, g);
}
BENCHMARK(BM_BotSoundOff)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// Twenty minutes of the bot's play, recorded once (not timed).
constexpr int kRecorded = 72000;
const std::optional<rr::InputScript>& RecordedRun() {
  static const std::optional<rr::InputScript> run = [] {
    Game rec(false);
    if (!rec.ok) return std::optional<rr::InputScript>();
    for (int i = 0; i < kRecorded; ++i) rec.Frame();
    std::string error;
    return rr::InputScript::Parse(rec.recorder.text(), error);
  }();
  return run;
}

// The recorded run replayed as often as the timing needs, each time from a fresh scene.
void BM_ReplaySoundOff(benchmark::State& state) {
  const std::optional<rr::InputScript>& parsed = RecordedRun();
  if (!parsed) {
    state.SkipWithError("no recorded run to replay");
    return;
  }
  auto g = std::make_unique<Game>(false, parsed);
  int played = 0;
  for (auto _ : state) {
    if (played + kFrames > kRecorded) {
      state.PauseTiming();
      g.reset();
      g = std::make_unique<Game>(false, parsed);
      played = 0;
      state.ResumeTiming();
    }
    for (int i = 0; i < kFrames; ++i) g->Frame();
    played += kFrames;
  }
  Report(state);
}
BENCHMARK(BM_ReplaySoundOff)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
