// Render submission of the busiest main-scene-like frame: seven columns full of
// ladders and coins, ~200 particles, the character and ghosts, background lines
// and UI text (~600 sprites). DrawList is the CPU side alone (sorting, vertices,
// batching); GlFrame adds the GL calls of the whole camera pipeline (needs a
// display: run under xvfb-run). Also prints the time to the first frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <epoxy/gl.h>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/platform/sdl/SdlPlatform.h"
#include "engine/render/Atlas.h"
#include "engine/render/Camera.h"
#include "engine/render/DrawList.h"
#include "engine/render/GlDevice.h"
#include "engine/render/Graphics.h"
#include "tests/e2e/DemoScene.h"
#include "engine/render/RenderContext.h"

namespace {

const std::string kAssets = RR_ASSETS_DIR;

// One for the program: the window opened once below draws with it.
rr::RenderContext& Render() {
  static rr::RenderContext render;
  return render;
}

struct World {
  rr::Application app;
  rr::Input input;
  rr::Services svc;
  std::unique_ptr<rr::Scene> scene;
  rr::demo::DemoCounts counts;
  World() {
    app.screenWidth = 450;
    app.screenHeight = 800;
    svc.app = &app;
    svc.input = &input;
    svc.render = &Render();
    scene = std::make_unique<rr::Scene>(svc);
    counts = rr::demo::BuildBusyScene(*scene, kAssets, 3, 280);
    scene->RunFrame(1.0f / 60);
  }
};

void BM_DrawList(benchmark::State& state) {
  World w;
  rr::DrawList list;
  list.font = &Render().SharedAtlas(kAssets + "/sprites").font;
  for (auto _ : state) {
    list.BuildWorld(*w.scene, *w.scene->mainCamera);
    benchmark::DoNotOptimize(list.vertices.data());
  }
  state.counters["sprites"] = w.counts.sprites;
  state.counters["quads"] = static_cast<double>(list.quadCount());
  state.counters["batches"] = static_cast<double>(list.batches.size());
}
BENCHMARK(BM_DrawList)->Unit(benchmark::kMicrosecond);

rr::SdlPlatform* Window(rr::Application& app) {
  static std::unique_ptr<rr::SdlPlatform> window;
  static bool tried = false;
  if (!tried) {
    tried = true;
    window = std::make_unique<rr::SdlPlatform>();
    rr::SdlOptions o;
    o.windowWidth = 450;
    o.windowHeight = 800;
    if (!window->Open(app, nullptr, o, Render())) window.reset();
  }
  return window.get();
}

void BM_GlFrame(benchmark::State& state) {
  World w;
  rr::SdlPlatform* window = Window(w.app);
  if (!window) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  window->SetFont(&Render().SharedAtlas(kAssets + "/sprites").font);
  window->device().SetScreenSize(w.app.screenWidth, w.app.screenHeight);
  rr::GlDevice& dev = window->device();
  // Scissored to one pixel, the software rasteriser has next to nothing to fill,
  // which leaves the cost of submission itself.
  if (state.range(0)) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
  }
  for (int i = 0; i < 10; ++i) rr::Graphics::RenderFrame(*w.scene);  // warm the pool and buffers
  glFinish();
  for (auto _ : state) {
    dev.BeginFrame();
    rr::Graphics::RenderFrame(*w.scene);
    state.PauseTiming();
    glFinish();  // the rasteriser's time is not submission
    state.ResumeTiming();
  }
  glDisable(GL_SCISSOR_TEST);
  state.counters["drawCalls"] = dev.stats().drawCalls;
  state.counters["quads"] = dev.stats().quads;
  state.counters["blits"] = dev.stats().blits;
}
BENCHMARK(BM_GlFrame)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->ArgName("scissored");

// From nothing to the first frame on screen: window and context, sheet, scene,
// one frame drawn and presented.
void FirstFrame() {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  rr::Application app;
  rr::Input input;
  rr::RenderContext render;  // its own: the sheet's loading counts
  rr::Services svc;
  svc.app = &app;
  svc.input = &input;
  svc.render = &render;
  rr::SdlPlatform window;
  rr::SdlOptions o;
  o.windowWidth = 450;
  o.windowHeight = 800;
  o.frames = 1;
  if (!window.Open(app, nullptr, o, render)) {
    std::printf("first frame: no display (run under xvfb-run)\n");
    return;
  }
  const auto t1 = Clock::now();
  rr::Scene scene(svc);
  window.SetFont(&render.SharedAtlas(kAssets + "/sprites").font);
  rr::demo::BuildBusyScene(scene, kAssets, 3, 280);
  const auto t2 = Clock::now();
  window.Run(scene, input, o);
  glFinish();
  const auto t3 = Clock::now();
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  std::printf("first frame: %.1f ms (window and GL %.1f, sheet and scene %.1f, first frame drawn %.1f)\n",
              ms(t0, t3), ms(t0, t1), ms(t1, t2), ms(t2, t3));
}

}  // namespace

int main(int argc, char** argv) {
  rr::Log::SetQuiet(true);
  FirstFrame();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
