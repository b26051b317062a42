#pragma once
#include <cstdint>

#include <glm/glm.hpp>

namespace rr {

// Opaque colour from hue, saturation and value, each in [0, 1] (hue wraps).
glm::vec4 HsvToRgb(float h, float s, float v);

// 8-bit RGBA packed little-endian (r in the low byte), as vertex colours take it.
inline uint32_t PackColor(glm::vec4 c) {
  auto b = [](float f) { return static_cast<uint32_t>(glm::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return b(c.r) | (b(c.g) << 8) | (b(c.b) << 16) | (b(c.a) << 24);
}

}  // namespace rr
