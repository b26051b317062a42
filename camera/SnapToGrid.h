#pragma once
// Offsets a child (typically a sprite) after all other per-frame work so that
// its parent's position lands on the grid of 1/PPU world units: moving sprites
// then step whole pixels instead of shimmering between them.
#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace rr {

class SnapToGrid : public Component {
 public:
  float PPU = 7;         // grid cells per world unit
  glm::vec3 initPos{0};  // local position before the first frame

  void Start() override;
  void LateUpdate() override;
};

}  // namespace rr
