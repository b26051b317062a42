#pragma once
// Writes 24-bit RGB pixels as an uncompressed 32-bit BMP (blue, green, red, 255
// per pixel), rows in input order: input that starts with the bottom row gives
// an upright image. Stateless; safe to call from any thread.
#include <cstdint>
#include <span>
#include <string>

namespace rr {

class BitmapEncoder {
 public:
  // Creates (or replaces) the file at `path`. imageData must hold exactly
  // width × height RGB triples; anything else is refused before a byte is
  // written, so a bad frame never leaves a file that promises more than it holds.
  // False with `error` set on failure; a file that fails half-way is removed.
  static bool WriteBitmap(const std::string& path, int width, int height, std::span<const uint8_t> imageData,
                          std::string* error = nullptr);

  static constexpr int kHeaderSize = 54;
};

}  // namespace rr
