// What the 3D climber costs the CPU per frame: the climber3d scene in a run, its
// frame and the render submission's CPU side (draw list), with the skinned climber
// and 30 bricks live, and with them switched off. The difference is their cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Handle.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/render/DrawList.h"
#include "game/GameManager.h"
#include "player/Brick.h"
#include "player/BrickGenerator.h"
#include "scenes/Scenes.h"
#include "engine/render/RenderContext.h"

namespace {

std::string AssetsDir() {
  if (const char* env = std::getenv("RUNGRUSH_ASSETS"); env && *env) return env;
  return RR_ASSETS_DIR;
}

struct Climb {
  rr::Application app;
  rr::Input input;
  rr::PhysicsSystem physics;
  rr::RenderContext render;
  rr::Services services;
  std::unique_ptr<rr::Scene> scene;
  rr::DrawList list;
  std::vector<rr::Ref<rr::GameObject>> bricks;
  rr::GameObject* player = nullptr;

  Climb() {
    rr::Log::SetQuiet(true);
    app.assetsPath = AssetsDir();
    app.headless = true;
    services.app = &app;
    services.input = &input;
    services.physics = &physics;
    services.render = &render;
    scene = std::make_unique<rr::Scene>(services);
    scene->AddSystem(&physics);
    rr::SceneOptions options;
    options.assetsPath = app.assetsPath;
    options.seed = 1;
    options.autostart = true;
    rr::BuildScene("climber3d", *scene, options);
    for (int i = 0; i < 120; ++i) scene->RunFrame(1.0f / 60);
    player = scene->FindWithTag("Player");
    auto* gen = scene->Find("BrickGenerator")->GetComponent<rr::BrickGenerator>();
    // Thirty bricks hanging still just beside the field (and outside the generator,
    // which clears its own at a run's start), so none breaks and all stay.
    for (int i = 0; i < 30; ++i) {
      const float side = i % 2 ? 1.0f : -1.0f;
      rr::GameObject* b = scene->Clone(gen->brick, glm::vec3(side * (5 + (i / 2) % 3), 6.5f - 0.6f * (i / 6), -1.25f),
                                       glm::quat(1, 0, 0, 0));
      auto* brick = b->GetComponent<rr::Brick>();
      brick->minVel = brick->maxVel = 0;
      bricks.push_back(b);
    }
    scene->RunFrame(1.0f / 60);
  }
  void Show(bool on) {
    player->SetActive(on);
    for (const auto& b : bricks)
      if (rr::GameObject* o = b.Get()) o->SetActive(on);
  }
  void Frame() {
    if (rr::GameManager* gm = rr::GameManager::instance) gm->inGame = true;  // one endless run
    scene->RunFrame(1.0f / 60);
    list.BuildWorld(*scene, *scene->mainCamera);
    benchmark::DoNotOptimize(list.meshes.data());
  }
};

Climb& TheClimb() {
  static Climb* c = new Climb();  // the game's single instances are per process
  return *c;
}

void BM_Climber3DFrame(benchmark::State& state) {
  Climb& c = TheClimb();
  c.Show(state.range(0) != 0);
  for (auto _ : state) c.Frame();
  state.counters["meshes"] = static_cast<double>(c.list.meshes.size());
  state.counters["bricks"] = static_cast<double>(std::count_if(c.bricks.begin(), c.bricks.end(),
                                                               [](const auto& b) { return b.Get() != nullptr; }));
}
BENCHMARK(BM_Climber3DFrame)->Arg(0)->Arg(1)->ArgName("climberAndBricks")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
