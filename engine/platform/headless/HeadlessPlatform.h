#pragma once
// Runs a scene with a fixed delta time: no window, no audio device, scripted or
// bot input, as fast as the machine goes. Bit-for-bit reproducible.
#include <functional>

#include "engine/core/FrameStats.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/input/InputScript.h"

namespace rr {

struct HeadlessOptions {
  float deltaTime = 1.0f / 60.0f;
  long long frames = -1;  // -1: until the application asks to quit
};

class HeadlessPlatform {
 public:
  // Work done each frame before the scene runs (network polling, bots).
  std::function<void(Scene&)> beforeFrame;
  // Work done after rendering would happen (audio pumping, screenshots).
  std::function<void(Scene&)> afterFrame;
  // The render phase, when something draws off-screen; none by default.
  std::function<void(Scene&)> render;
  InputScript* script = nullptr;
  // When set, each frame's update and render times are added to it (--stats).
  FrameStats* stats = nullptr;

  // Returns the number of frames run.
  long long Run(Scene& scene, Input& input, const HeadlessOptions& options);
};

}  // namespace rr
