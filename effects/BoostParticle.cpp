/*
 * Starts and stops chains by coroutine name, and turns a clone of the template p into one styled
 * still image.
 */
#include "effects/BoostParticle.h"

#include "effects/internal/Emission.h"

namespace rr {

void BoostParticle::Emit() { StartRoutine("c_Emit", c_Emit(0)); }

// Must match the name given in Emit.
void BoostParticle::Stop() { StopRoutine("c_Emit"); }

Routine BoostParticle::c_Emit(int i) { return effects::AfterimageLink(*this, i); }

void BoostParticle::Afterimage(int i) {
  effects::Emitted e = effects::CloneParticle(*this, p, transform().position());
  if (!e) return;
  if (e.mover) {
    e.mover->scaleSpeed = 0.6f;
    e.mover->speed = glm::vec3(0);
  }
  if (e.sprite) {
    // The character's animation frame of this moment (drawn by its pixel-snapped child).
    const auto* own = gameObject().GetComponentInChildren<SpriteRenderer>();
    // Without a sprite renderer under this object, the clone keeps its own sprite.
    effects::StyleAfterimage(*e.sprite, own ? own->sprite : e.sprite->sprite, i, kCount, colors);
  }
}

}  // namespace rr
