#pragma once
// Ladder hit: three chips in the ladder's colour, thrown sideways and falling,
// one per frame.
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "engine/render/Texture.h"

namespace rr {

class LadderHitParticle : public Component {
 public:
  static constexpr int kCount = 3;

  TemplateRef p;              // a ParticleMover template with a sprite
  std::vector<Sprite> parts;  // entry 0: the chip

  // left throws the chips toward negative x.
  void Emit(bool left, glm::vec4 ladderColor);

 protected:
  Routine EmitAux(bool left, glm::vec4 ladderColor);
};

}  // namespace rr
