// The one place the PNG writer's implementation is compiled; its code is not ours,
// so our warning flags are relaxed for it.
#include <cstdio>
#include <vector>

#include "assetgen/art/Atlas.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace rr::art {
namespace {
// stb hands over the encoded PNG in pieces; ctx is the byte vector WritePng passed in, and
// appending keeps the pieces in order however many there are.
void Append(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(ctx);
  auto* bytes = static_cast<unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}
}  // namespace

// The PNG is built in memory first, so an image that cannot be encoded leaves an existing file
// untouched.
bool WritePng(const Image& image, const std::filesystem::path& file, std::string& error) {
  std::vector<unsigned char> bytes;
  if (image.w <= 0 || image.h <= 0 ||
      !stbi_write_png_to_func(Append, &bytes, image.w, image.h, 4, image.px.data(), image.w * 4)) {
    error = "cannot encode " + file.string();
    return false;
  }
  std::FILE* f = std::fopen(file.string().c_str(), "wb");
  if (!f) {
    error = "cannot write " + file.string();
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the test so the file is closed even after a short write, and its own
  // result counts because it flushes what stdio still holds.
  if (std::fclose(f) != 0 || !ok) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

}  // namespace rr::art
