/*
 * Runs a scene frame by frame until the frame count is reached or the application asks to quit,
 * then sends the quit message. Within a frame the order is input, script, beforeFrame, the scene
 * with its optional render phase, and afterFrame. The clock is read for stats only and never feeds
 * the scene.
 */
#include "engine/platform/headless/HeadlessPlatform.h"

#include <chrono>

namespace rr {

long long HeadlessPlatform::Run(Scene& scene, Input& input, const HeadlessOptions& options) {
  using Clock = std::chrono::steady_clock;
  long long n = 0;
  Application* app = scene.services.app;
  // The render phase, timed on its own when stats are kept.
  struct Timed {
    HeadlessPlatform* self;
    Scene* scene;
    double seconds = 0;
    void Render() {
      if (!self->stats) {
        self->render(*scene);
        return;
      }
      const Clock::time_point t0 = Clock::now();
      self->render(*scene);
      seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
  } timed{this, &scene};
  Timed* tp = &timed;  // one pointer: fits std::function's inline buffer, no allocation
  while (options.frames < 0 || n < options.frames) {
    if (app && app->quitRequested) break;
    input.BeginFrame();
    if (script) script->Apply(scene.time.frameCount + 1, input);
    if (beforeFrame) beforeFrame(scene);
    const Clock::time_point start = stats ? Clock::now() : Clock::time_point{};
    // Cleared so that a frame without a render call doesn't report the previous one's time.
    timed.seconds = 0;
    if (render) {
      scene.RunFrame(options.deltaTime, [tp] { tp->Render(); });
    } else {
      scene.RunFrame(options.deltaTime);
    }
    if (stats) {
      const double frame = std::chrono::duration<double>(Clock::now() - start).count();
      // A frame of 0.010 s with 0.004 s of rendering is added as 0.006 and 0.004.
      stats->Add(frame - timed.seconds, timed.seconds);
    }
    if (afterFrame) afterFrame(scene);
    ++n;
  }
  scene.SendApplicationQuit();
  return n;
}

}  // namespace rr
