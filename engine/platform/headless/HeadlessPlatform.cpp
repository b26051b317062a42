#include "engine/platform/headless/HeadlessPlatform.h"

namespace rr {

long long HeadlessPlatform::Run(Scene& scene, Input& input, const HeadlessOptions& options) {
  long long n = 0;
  Application* app = scene.services.app;
  while (options.frames < 0 || n < options.frames) {
    if (app && app->quitRequested) break;
    input.BeginFrame();
    if (script) script->Apply(scene.time.frameCount + 1, input);
    if (beforeFrame) beforeFrame(scene);
    if (render) {
      scene.RunFrame(options.deltaTime, [this, &scene] { render(scene); });
    } else {
      scene.RunFrame(options.deltaTime);
    }
    if (afterFrame) afterFrame(scene);
    ++n;
  }
  scene.SendApplicationQuit();
  return n;
}

}  // namespace rr
