#pragma once
// Draws one sprite at its object's pose. Renderers are drawn back to front by
// sorting layer, then sorting order, then distance from the camera (farther
// first), then creation order.
#include <string>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/render/Texture.h"

namespace rr {

class SpriteRenderer : public Component {
 public:
  Sprite sprite;                     // invalid: draws nothing
  glm::vec4 color{1, 1, 1, 1};       // multiplies the sprite's pixels
  bool flipX = false;                // mirrored about the object's origin
  bool flipY = false;
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;
};

}  // namespace rr
