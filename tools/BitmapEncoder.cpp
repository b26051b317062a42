/*
 * Builds the complete BMP, header and pixels, in one memory buffer and hands it to the disk in a
 * single write. The size checks run before the buffer is allocated and the file is opened last, so
 * each refused input returns before the path is touched. Failures leave through one helper that
 * fills the optional error text and returns false.
 */
#include "tools/BitmapEncoder.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <filesystem>
#include <vector>

namespace rr {
namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Least significant byte first, as BMP needs, whatever the machine's own order: 54 is stored as
// 54, 0, 0, 0.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

std::string Reason() { return std::error_code(errno, std::generic_category()).message(); }

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool BitmapEncoder::WriteBitmap(const std::string& path, int width, int height, std::span<const uint8_t> imageData,
                                std::string* error) {
  if (width <= 0 || height <= 0) return Fail(error, "the image has no pixels");
  // Widened before multiplying, since 50000 x 50000 would overflow an int.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t imageBytes = pixels * 4;
  // The header's sizes are 32-bit.
  if (imageBytes + kHeaderSize > 0xFFFFFFFFull) return Fail(error, "the image is too large for a BMP file");
  if (imageData.size() != pixels * 3)
    return Fail(error, "expected " + std::to_string(pixels * 3) + " bytes of RGB for " + std::to_string(width) + "x" +
                           std::to_string(height) + ", got " + std::to_string(imageData.size()));

  // Starts zeroed, so header fields not set below are 0. Four bytes per pixel also keep each row a
  // multiple of 4, so rows need no padding.
  std::vector<uint8_t> out(kHeaderSize + static_cast<size_t>(imageBytes));
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, static_cast<uint32_t>(imageBytes + kHeaderSize));
  Put32(out, 10, kHeaderSize);
  Put32(out, 14, 40);
  Put32(out, 18, static_cast<uint32_t>(width));
  Put32(out, 22, static_cast<uint32_t>(height));
  Put16(out, 26, 1);
  Put16(out, 28, 32);
  Put32(out, 34, static_cast<uint32_t>(imageBytes));
  // Resolution, palette and important colours stay 0.
  uint8_t* dst = out.data() + kHeaderSize;
  const uint8_t* src = imageData.data();
  for (uint64_t i = 0; i < pixels; ++i, src += 3, dst += 4) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    dst[3] = 255;
  }

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Fail(error, "cannot create " + path + ": " + Reason());
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Taken now, because fclose can change errno.
  const std::string reason = written ? std::string() : Reason();
  // Closing flushes buffered bytes, so a full disk may only show here.
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return true;
  const std::string why = written ? Reason() : reason;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return Fail(error, "cannot write " + path + ": " + why);
}

}  // namespace rr
