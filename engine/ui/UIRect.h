#pragma once
// The rectangle of a UI element in canvas units, centred on its object. An
// anchored element keeps its place relative to a point of its parent's
// rectangle (the canvas's when the parent has none), so that edges stay edges
// on screens of any shape.
#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace rr {

class UIRect : public Component {
 public:
  glm::vec2 size{0};             // hit area and frame size; 0: none
  bool anchored = false;         // false: the object's local position is left alone
  glm::vec2 anchor{0.5f, 0.5f};  // (0, 0) the parent's bottom-left, (1, 1) its top-right
  glm::vec2 anchoredPosition{0};
};

}  // namespace rr
