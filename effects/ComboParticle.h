#pragma once
// Combo burst: one particle per whole combo level, one per frame, spread under
// the character; the shape and colour grow with the level.
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "engine/render/Texture.h"

namespace rr {

class ComboParticle : public Component {
 public:
  TemplateRef p;                  // a ParticleMover template with a sprite
  std::vector<Sprite> parts;      // at least 6; entry 0 unused
  std::vector<glm::vec4> colors;  // at least 6; entry 0 unused

  // A level below 1 emits nothing.
  void Emit(float level);

 protected:
  Routine EmitAux(float level);
};

}  // namespace rr
