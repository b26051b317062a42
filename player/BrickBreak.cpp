/*
 * Watches the particle effect on its own object and destroys that object once the effect has
 * stopped or none was found.
 */
#include "player/BrickBreak.h"

#include "effects/ParticleEffect.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "game/RunState.h"

namespace rr {

void BrickBreak::Start() { parts = gameObject().GetComponent<ParticleEffect>(); }

void BrickBreak::Update() {
  if (RunState::Current().isPaused) return;
  const ParticleEffect* p = parts.Get();
  if (!p || p->isStopped()) scene().Destroy(&gameObject());
}

}  // namespace rr
