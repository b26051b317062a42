// rr-assetgen-art SRC_DIR OUT_DIR: writes OUT_DIR/sheet.png and OUT_DIR/atlas.json.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assetgen/art/ArtSources.h"
#include "assetgen/art/Atlas.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rr-assetgen-art SRC_DIR OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path src = argv[1], out = argv[2];
  std::string error;
  rr::art::ArtSet art;
  rr::art::Sheet sheet;
  if (!rr::art::LoadArt(src, art, error) || !rr::art::BuildSheet(art, sheet, error)) {
    std::fprintf(stderr, "rr-assetgen-art: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (!rr::art::WritePng(sheet.image, out / "sheet.png", error)) {
    std::fprintf(stderr, "rr-assetgen-art: %s\n", error.c_str());
    return 1;
  }
  std::ofstream json(out / "atlas.json", std::ios::binary);
  json << sheet.atlasJson;
  json.close();
  if (!json) {
    std::fprintf(stderr, "rr-assetgen-art: cannot write %s\n", (out / "atlas.json").string().c_str());
    return 1;
  }
  std::printf("rr-assetgen-art: %zu sprites, %zu glyphs, sheet %dx%d\n", art.sprites.size(),
              art.font.glyphs.size(), sheet.image.w, sheet.image.h);
  return 0;
}
