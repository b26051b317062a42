// Per-frame cost of the scene itself: component steps and resuming routines.
#include <benchmark/benchmark.h>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace rr {
namespace {

// Does next to nothing in Update, so the measured time is mainly the scene's own walk over its
// objects.
struct Mover : Component {
  float y = 0;
  void Update() override { y += scene().time.deltaTime; }
};

struct Waiter : Component {
  int ticks = 0;
  Routine Tick() {
    while (true) {
      ++ticks;
      co_await NextFrame{};
    }
  }
  void Start() override { StartRoutine("Tick", Tick()); }
};

void BM_ThousandObjectsFrame(benchmark::State& state) {
  Log::SetQuiet(true);
  Scene scene;
  for (int i = 0; i < 1000; ++i) scene.CreateObject("o")->AddComponent<Mover>();
  // Run untimed, so that starting the components is not counted.
  scene.RunFrame(1.0f / 60);
  for (auto _ : state) scene.RunFrame(1.0f / 60);
  state.SetLabel("1000 objects, one fixed step and one Update each");
}
BENCHMARK(BM_ThousandObjectsFrame);

void BM_ResumeThousandRoutines(benchmark::State& state) {
  Log::SetQuiet(true);
  Scene scene;
  for (int i = 0; i < 1000; ++i) scene.CreateObject("o")->AddComponent<Waiter>();
  scene.RunFrame(1.0f / 60);
  for (auto _ : state) {
    // RunRoutines is called without RunFrame, so the frame number is advanced by hand; the
    // routines wait in NextFrame for a new frame.
    scene.time.frameCount++;
    scene.RunRoutines();
  }
}
BENCHMARK(BM_ResumeThousandRoutines);

}  // namespace
}  // namespace rr

BENCHMARK_MAIN();
