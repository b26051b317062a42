/*
 * Starts a chain at link 0; each link calls back into Afterimage, which clones the template at the
 * emitter's current position and aims it at the main camera, before the next index is started.
 */
#include "effects/FollowerDeathParticle.h"

#include <cmath>

#include "effects/internal/Emission.h"
#include "engine/render/Camera.h"

namespace rr {

void FollowerDeathParticle::Emit() { StartRoutine("c_Emit", c_Emit(0)); }

void FollowerDeathParticle::Stop() { StopRoutine("c_Emit"); }

Routine FollowerDeathParticle::c_Emit(int i) { return effects::AfterimageLink(*this, i); }

void FollowerDeathParticle::Afterimage(int i) {
  const glm::vec3 from = transform().position();
  effects::Emitted e = effects::CloneParticle(*this, p, from);
  if (!e) return;
  if (e.mover) {
    e.mover->scaleSpeed = 0.9f;
    e.mover->speed = glm::vec3(0);
    if (const Camera* cam = scene().mainCamera) {
      const glm::vec3 to = cam->transform().position();
      const glm::vec2 d(to.x - from.x, to.y - from.y);
      // An offset of (3, 4) has length 5 and gives a speed of (9, 12), so the pace is 15 at any
      // distance.
      const float len = std::sqrt(d.x * d.x + d.y * d.y);
      // Right at the view's centre there is no direction: the afterimage stays.
      if (len > 0) e.mover->speed = glm::vec3(d / len * kFlySpeed, 0);
    }
  }
  if (e.sprite) effects::StyleAfterimage(*e.sprite, sp, i, kCount, colors);
}

}  // namespace rr
