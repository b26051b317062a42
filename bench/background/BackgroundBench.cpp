// One frame of the audio-reactive background: the analyser reading 1024 bins
// of a playing tone, the generator's profile, and a stack of about a dozen lines.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "audio_background/AudioSpectrum.h"
#include "audio_background/BackgroundGenerator.h"
#include "audio_background/BackgroundLine.h"
#include "engine/audio/HeadlessAudio.h"
#include "engine/audio/Mixer.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/LineRenderer.h"
#include "game/GameManager.h"
#include "tests/support/AllocationCounter.h"


namespace rr {
namespace {

constexpr float kDt = 1.0f / 60.0f;

void BM_BackgroundFrame(benchmark::State& state) {
  Log::SetQuiet(true);
  Application app;
  Mixer mixer;
  HeadlessAudio clock(mixer);
  Services svc;
  svc.app = &app;
  svc.mixer = &mixer;
  GameManager gm;
  // The game's code finds the manager through this static pointer, so it is set before the scene
  // exists and cleared again before the local it points to goes away.
  GameManager::instance = &gm;
  gm.tutorialSpeed = 0;  // a steady stack: the per-frame path without spawning
  auto scene = std::make_unique<Scene>(svc);
  AudioSpectrum* spectrum = nullptr;
  BackgroundGenerator* gen = nullptr;
  {
    Scene::BuildScope b(*scene);
    GameObject* cam = scene->CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->AddComponent<Camera>()->orthographicSize = 8;
    spectrum = scene->CreateObject("AudioSpectrum")->AddComponent<AudioSpectrum>();
    gen = scene->CreateObject("BackgroundGenerator")->AddComponent<BackgroundGenerator>();
    gen->bgl = std::make_shared<Template>(Template{"BackgroundLine", [](GameObject& o) {
                                                     o.AddComponent<LineRenderer>()->widthMultiplier = 2.4f;
                                                     o.AddComponent<BackgroundLine>();
                                                   }});
  }
  AudioSource src = mixer.CreateSource();
  src.SetClip(AudioClip::Tone(63, 60.0f));
  src.SetLoop(true);
  src.Play();
  // Audio is pumped ahead of each frame so the analyser has samples of the tone to read.
  for (int f = 0; f < 4; ++f) {
    clock.Pump(kDt);
    scene->RunFrame(kDt);
  }
  for (int i = 0; i < 4; ++i) gen->SpawnNew();  // 12 lines
  // The new lines go through a whole frame here, before the timed loop calls their Update
  // directly.
  scene->RunFrame(kDt);
  clock.Pump(kDt);

  // Gathered once, so the raw pointers hold only while no line is spawned or removed during the
  // loop.
  std::vector<BackgroundLine*> lines;
  for (GameObject* c : gen->gameObject().children()) lines.push_back(c->GetComponent<BackgroundLine>());

  const long before = rr::test::Allocations();
  for (auto _ : state) {
    // Same order as the data flows: spectrum, then profile, then lines. Neither the scene's frame
    // nor the audio clock runs in here, so each iteration works at the same moment in time.
    spectrum->Update();
    gen->Update();
    for (BackgroundLine* l : lines) l->Update();
    benchmark::DoNotOptimize(lines.back()->points[24]);
  }
  const long allocations = rr::test::Allocations() - before;
  state.counters["lines"] = static_cast<double>(lines.size());
  // Averaged over the iterations: 200 allocations in 100 iterations show as 2.
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  // The scene goes first, while the manager, mixer and services its components use are still
  // alive; only then are the static pointers cleared.
  scene.reset();
  GameManager::instance = nullptr;
  AudioSpectrum::instance = nullptr;
}
BENCHMARK(BM_BackgroundFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rr
