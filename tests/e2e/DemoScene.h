#pragma once
// A main-scene-like frame for the window test and the render benchmark: seven
// columns of moving ladders, coins, effect particles, the character and ghosts
// (snapped to the pixel grid), background lines and UI text, seen through the
// pixel-art camera at 180 × 320 internal pixels and 20 pixels per unit.
#include <string>

#include "engine/core/Scene.h"

namespace rr::demo {

struct DemoCounts {
  int sprites = 0;
  int lines = 0;
  int texts = 0;
};

// `ladderRows` ladders per column, 12 segments each; `particles` effect sprites.
// The scene needs a render context (its services' render) for the sprite sheet.
DemoCounts BuildBusyScene(Scene& scene, const std::string& assetsPath, int ladderRows = 3, int particles = 200);

}  // namespace rr::demo
