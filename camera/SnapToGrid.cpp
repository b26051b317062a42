/*
 * Each frame adds the parent's current rounding error to the local position captured in Start, so
 * corrections never accumulate.
 */
#include "camera/SnapToGrid.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace rr {

void SnapToGrid::Start() { initPos = transform().localPosition(); }

void SnapToGrid::LateUpdate() {
  const GameObject* parent = gameObject().parent();
  const glm::vec3 p = parent ? parent->transform().position() : glm::vec3(0);
  // nearbyint: an exact half goes to the even neighbour.
  const float x = std::nearbyint(p.x * PPU) / PPU - p.x + initPos.x;
  // With PPU 7, a parent y of 0.2 gives 1/7 - 0.2, a shift of about -0.057.
  const float y = std::nearbyint(p.y * PPU) / PPU - p.y + initPos.y;
  transform().SetLocalPosition({x, y, initPos.z});
}

}  // namespace rr
