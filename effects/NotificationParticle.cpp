/*
 * Counts life down by each frame's time and destroys its object below zero.
 */
#include "effects/NotificationParticle.h"

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace rr {

void NotificationParticle::Update() {
  life -= scene().time.deltaTime;
  if (life < 0) scene().Destroy(&gameObject());
}

}  // namespace rr
