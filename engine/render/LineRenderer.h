#pragma once
// A polyline in world space, drawn as a strip of the given width in the view
// plane, its colour blended from startColor to endColor along the points and
// multiplied by the material's colour unless the material's shader is
// "Unlit/VertexColor", which draws the vertex colours alone.
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/render/Shader.h"

namespace rr {

class LineRenderer : public Component {
 public:
  std::vector<glm::vec3> positions;  // world space
  float widthMultiplier = 1;         // world units
  glm::vec4 startColor{1, 1, 1, 1};
  glm::vec4 endColor{1, 1, 1, 1};
  Material material{Shader::Find("Sprites/Default")};
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;

  int positionCount() const { return static_cast<int>(positions.size()); }
  // Reuses the point storage: no allocation once it has held that many points.
  void SetPositions(std::span<const glm::vec3> points) { positions.assign(points.begin(), points.end()); }
  void SetPosition(int i, glm::vec3 p) {
    if (i >= 0 && i < positionCount()) positions[static_cast<size_t>(i)] = p;
  }
};

}  // namespace rr
