#pragma once
// Draws a mesh at its object's pose, depth-tested and lit by the scene's light,
// through whichever camera renders the scene (so the pixel-art camera's
// low-resolution target gets it too).
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/render/Mesh.h"

namespace rr {

class MeshRenderer : public Component {
 public:
  MeshPtr mesh;
  // The material colour: replaces the vertex colour as far as the vertex's alpha says.
  glm::vec4 color{1, 1, 1, 1};
  bool lit = true;
};

}  // namespace rr
