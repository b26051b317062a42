#include "effects/RandomRotate.h"

#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"

namespace rr {

void RandomRotate::Update() {
  // Decoration: the shared generator, never a world stream. Drawn in x, y, z order.
  const float r1 = Random::Value();
  const float r2 = Random::Value();
  const float r3 = Random::Value();
  const float dt = scene().time.deltaTime;
  transform().Rotate({kMaxX * r1 * dt, kMaxY * r2 * dt, kMaxZ * r3 * dt});
}

}  // namespace rr
