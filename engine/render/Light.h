#pragma once
// The scene's one directional light and its ambient term. The light shines along
// the object's forward axis. Without one, meshes get a soft light from above left.
#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace rr {

class Light : public Component {
 public:
  glm::vec3 color{1, 1, 1};
  float intensity = 1;
  glm::vec3 ambient{0.35f, 0.35f, 0.42f};
  // Lambert shading rounded to this many steps, so it reads as pixel art (0: smooth).
  int bands = 3;
};

}  // namespace rr
