/*
 * Reads image files into RGBA8 textures and writes bottom-up RGBA8 rows as RGB PNGs, both through
 * stb.
 */
#include "engine/render/Texture.h"

#include <stb_image.h>
#include <stb_image_write.h>

namespace rr {

std::unique_ptr<Texture> Texture::LoadPng(const std::string& path, std::string& error) {
  int w = 0, h = 0, n = 0;
  // The last argument makes stb expand the image to four channels, whatever n reports, so the copy
  // below can count on w * h * 4 bytes.
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) {
    const char* why = stbi_failure_reason();
    error = path + ": " + (why ? why : "cannot read");
    return nullptr;
  }
  auto t = std::make_unique<Texture>();
  t->width = w;
  t->height = h;
  t->pixels.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return t;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    // Flips the rows: with height 3, output row 0 comes from source row 2. Alpha is dropped.
    const uint8_t* src = &rgba[static_cast<size_t>(height - 1 - y) * width * 4];
    uint8_t* dst = &rgb[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

}  // namespace rr
