#pragma once
// CPU-side images and the sprites cut from them. The GL device uploads a texture
// the first time it is drawn (and again when its version changes).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace rr {

enum class FilterMode { Point, Bilinear };

class Texture {
 public:
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // RGBA8, top row first
  FilterMode filterMode = FilterMode::Point;
  uint32_t version = 0;         // bump after changing pixels

  // Textures are registered with a render context (RenderContext::RegisterTexture),
  // which names each by an id; every context's id 0 is a 1 x 1 white texture.
  static constexpr int kWhite = 0;

  // Decodes a PNG file; null with `error` set on failure.
  static std::unique_ptr<Texture> LoadPng(const std::string& path, std::string& error);
};

// A rectangle of a texture drawn as a quad. One sprite pixel covers
// 1 / pixelsPerUnit world units.
struct Sprite {
  int texture = -1;             // -1: nothing to draw
  glm::ivec4 rect{0};           // x, y (from the texture's top-left), width, height in pixels
  glm::vec2 pivot{0};           // pixels from the rect's bottom-left corner
  float pixelsPerUnit = 20;

  bool valid() const { return texture >= 0 && rect.z > 0 && rect.w > 0; }
  bool operator==(const Sprite&) const = default;
};

// Writes RGBA8 rows (bottom row first), as read back from a screen, as an RGB PNG.
// False on failure.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgbaBottomUp);

}  // namespace rr
