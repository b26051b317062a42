#pragma once
// Boost trail: five still, shrinking afterimages of the character, 0.1 s apart.
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Scene.h"

namespace rr {

class BoostParticle : public Component {
 public:
  static constexpr int kCount = 5;

  TemplateRef p;                  // a ParticleMover template with a sprite
  std::vector<glm::vec4> colors;  // one per afterimage, at least kCount

  // Starts a new chain; a chain already running goes on independently.
  void Emit();
  // Ends every running chain; afterimages already made stay.
  void Stop();

  // Afterimage i of a chain, made now where the character is.
  void Afterimage(int i);
  Routine c_Emit(int i);
};

}  // namespace rr
