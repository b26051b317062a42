/*
 * Converts hue, saturation and value to an opaque colour by choosing one of six hue sectors.
 */
#include "engine/render/Color.h"

#include <cmath>

namespace rr {

glm::vec4 HsvToRgb(float h, float s, float v) {
  // Hue is in turns and wraps: 1.25 and -0.75 both become 0.25.
  h = h - std::floor(h);
  s = glm::clamp(s, 0.0f, 1.0f);
  const float c = v * s;
  const float hp = h * 6.0f;
  const float x = c * (1.0f - std::fabs(std::fmod(hp, 2.0f) - 1.0f));
  const float m = v - c;
  glm::vec3 rgb;
  // Rounding can leave h at exactly 1; the remainder sends sector 6 back to 0.
  switch (static_cast<int>(hp) % 6) {
    case 0: rgb = {c, x, 0}; break;
    case 1: rgb = {x, c, 0}; break;
    case 2: rgb = {0, c, x}; break;
    case 3: rgb = {0, x, c}; break;
    case 4: rgb = {x, 0, c}; break;
    default: rgb = {c, 0, x}; break;
  }
  return glm::vec4(rgb + m, 1.0f);
}

}  // namespace rr
