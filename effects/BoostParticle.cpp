#include "effects/BoostParticle.h"

#include "effects/internal/Emission.h"

namespace rr {

void BoostParticle::Emit() { StartRoutine("c_Emit", c_Emit(0)); }

void BoostParticle::Stop() { StopRoutine("c_Emit"); }

Routine BoostParticle::c_Emit(int i) {
  if (effects::Emitted e = effects::CloneParticle(*this, p, transform().position())) {
    if (e.mover) {
      e.mover->scaleSpeed = 0.6f;
      e.mover->speed = glm::vec3(0);
    }
    if (e.sprite) {
      // The character's animation frame of this moment (drawn by its pixel-snapped child).
      if (const auto* own = gameObject().GetComponentInChildren<SpriteRenderer>()) e.sprite->sprite = own->sprite;
      e.sprite->sortingLayerName = "Player";
      e.sprite->sortingOrder = i - kCount;
      if (const glm::vec4* c = effects::Entry(colors, static_cast<size_t>(i))) e.sprite->color = *c;
    }
  }
  if (i >= kCount - 1) {
    co_await NextFrame{};
    co_return;
  }
  co_await WaitSeconds{0.1f};
  StartRoutine("c_Emit", c_Emit(i + 1));
}

}  // namespace rr
