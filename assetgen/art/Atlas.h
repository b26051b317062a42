#pragma once
// Packs every sprite and glyph of an ArtSet into one power-of-two sheet and
// describes it in the atlas JSON the game loads.
#include <filesystem>
#include <string>

#include "assetgen/art/ArtSources.h"

namespace rr::art {

struct Sheet {
  Image image;
  std::string atlasJson;
};

// Identical images share one rectangle. Deterministic for the same input.
bool BuildSheet(const ArtSet& art, Sheet& out, std::string& error);

// PNG encoding of an RGBA image; false with `error` set when the file cannot be written.
bool WritePng(const Image& image, const std::filesystem::path& file, std::string& error);

}  // namespace rr::art
