/*
 * Counts down from the whole part of the level in a routine, cloning one particle per step. The
 * same countdown picks each particle's sprite, colour, sorting order and sideways spread.
 */
#include "effects/ComboParticle.h"

#include <algorithm>

#include "effects/internal/Emission.h"
#include "game/RandomStreams.h"

namespace rr {

void ComboParticle::Emit(float level) { StartRoutine("EmitAux", EmitAux(level)); }

Routine ComboParticle::EmitAux(float level) {
  // Also keeps a NaN or an absurd level from reaching the integer conversion.
  if (!(level >= 1.0f)) co_return;
  int i = static_cast<int>(std::min(level, 1.0e6f));
  while (i > 0) {
    const float r = RandomStreams::RandomThread(Stream::Misc);
    const float s = static_cast<float>(6 - i);
    const glm::vec3 at = transform().position();
    const glm::vec3 pos(at.x + r * s * 0.2f - s * 0.1f, at.y - 1.0f, at.z);
    if (effects::Emitted e = effects::CloneParticle(*this, p, pos)) {
      if (e.sprite) {
        // Level 7.9 counts 7, 6, 5, 4, 3, 2, 1 and gives k = 1, 1, 5, 4, 3, 2, 1; the unused entry
        // 0 is never picked.
        const size_t k = static_cast<size_t>(std::max(1, i % 6));
        if (const Sprite* part = effects::Entry(parts, k)) e.sprite->sprite = *part;
        if (const glm::vec4* c = effects::Entry(colors, k)) e.sprite->color = *c;
        e.sprite->sortingOrder = -static_cast<int>(k);
      }
    }
    co_await NextFrame{};
    --i;
  }
}

}  // namespace rr
