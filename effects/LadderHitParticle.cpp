/*
 * Each step of the routine clones one chip above the emitter's position at that moment, then sets
 * its throw, colour and sorting order from the loop index and the ladder's colour.
 */
#include "effects/LadderHitParticle.h"

#include <cmath>

#include "effects/internal/Emission.h"

namespace rr {

void LadderHitParticle::Emit(bool left, glm::vec4 ladderColor) {
  StartRoutine("EmitAux", EmitAux(left, ladderColor));
}

Routine LadderHitParticle::EmitAux(bool left, glm::vec4 ladderColor) {
  for (int i = 0; i < kCount; ++i) {
    const glm::vec3 pos = transform().position() + glm::vec3(0, 1, 0);
    if (effects::Emitted e = effects::CloneParticle(*this, p, pos)) {
      if (e.mover) {
        // Redder ladders throw their chips harder; whole units only.
        const float x = static_cast<float>(i) + std::trunc(5.0f * ladderColor.r);
        // With red at 0.5, trunc(2.5) is 2, so the chips get sideways speeds 2, 3, 4 and upward
        // speeds 1, 2, 3.
        e.mover->speed = glm::vec3(left ? -x : x, static_cast<float>(i + 1), 0);
        e.mover->useGravity = true;
      }
      if (e.sprite) {
        if (const Sprite* chip = effects::Entry(parts, 0)) e.sprite->sprite = *chip;
        e.sprite->color = ladderColor;
        e.sprite->sortingOrder = -i;
      }
    }
    co_await NextFrame{};
  }
}

}  // namespace rr
