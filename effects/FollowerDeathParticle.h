#pragma once
// Follower death: five afterimages, 0.1 s apart, flying toward the centre of the view.
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "engine/render/Texture.h"

namespace rr {

class FollowerDeathParticle : public Component {
 public:
  static constexpr int kCount = 5;
  static constexpr float kFlySpeed = 15.0f;

  TemplateRef p;                  // a ParticleMover template with a sprite
  Sprite sp;                      // every afterimage shows this
  std::vector<glm::vec4> colors;  // one per afterimage, at least kCount

  void Emit();
  void Stop();

  // Afterimage i of a chain, made now and sent toward the view's centre.
  void Afterimage(int i);
  Routine c_Emit(int i);
};

}  // namespace rr
