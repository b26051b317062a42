// What a recorded frame costs the frame loop: the screen recorder's capture
// (read-back into memory and queueing) of a busy main-scene-like frame, drawn
// off-screen with no display. The frame's own drawing is finished before the
// clock starts; the BMP encoding and the disk are the worker's. "paced" runs
// 30 captures a second, as a recording does (the worker keeps up and its
// buffers are reused); unpaced, the worker falls behind ("queued" frames wait
// in memory) and each capture needs a fresh buffer, but nothing waits for it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>

#include <epoxy/gl.h>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/platform/offscreen/OffscreenPlatform.h"
#include "engine/render/Atlas.h"
#include "engine/render/Camera.h"
#include "tests/e2e/DemoScene.h"
#include "tools/ScreenRecorder.h"
#include "engine/render/RenderContext.h"

namespace {

const std::string kAssets = RR_ASSETS_DIR;

void BM_CaptureFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const bool paced = state.range(2) != 0;
  rr::Application app;
  app.dataPath = (std::filesystem::temp_directory_path() / "rr_recorder_bench").string();
  std::filesystem::remove_all(app.dataPath);
  rr::Input input;
  rr::RenderContext render;
  rr::Services svc;
  svc.app = &app;
  svc.input = &input;
  svc.render = &render;
  rr::OffscreenPlatform screen;
  if (!screen.Open(app, width, height, render)) {
    state.SkipWithError("no off-screen context (EGL)");
    return;
  }
  screen.SetFont(&render.SharedAtlas(kAssets + "/sprites").font);
  size_t maxQueued = 0;
  {
    rr::Scene scene(svc);
    rr::demo::BuildBusyScene(scene, kAssets, 3, 280);
    screen.Attach(scene);
    auto* rec = scene.mainCamera->gameObject().AddComponent<rr::ScreenRecorder>();
    rec->maxFrames = 1 << 20;
    rec->frameRate = 30;
    scene.RunFrame(1.0f / 30, [&] { screen.Render(scene); });  // starts the recorder
    for (auto _ : state) {
      state.PauseTiming();
      scene.time.time += 1.0f / 30;  // one capture interval later
      screen.Render(scene);          // the frame, with this capture...
      glFinish();
      scene.time.time += 1.0f / 30;
      state.ResumeTiming();
      rec->OnPostRender();           // ...and the next capture of it, timed alone
      state.PauseTiming();
      maxQueued = std::max(maxQueued, rec->QueuedFrames());
      if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(2 * 1000 / 30));  // two captures an iteration
      state.ResumeTiming();
    }
    state.counters["queued"] = static_cast<double>(maxQueued);
    rec->SetEnabled(false);
    rec->Join();
  }
  std::filesystem::remove_all(app.dataPath);
}
// Bounded: every captured frame may sit in memory until the worker writes it.
BENCHMARK(BM_CaptureFrame)
    ->ArgNames({"w", "h", "paced"})
    ->Args({540, 960, 1})
    ->Args({180, 320, 1})
    ->Args({540, 960, 0})
    ->Iterations(150)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  rr::Log::SetQuiet(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
