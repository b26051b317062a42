// rr-assetgen-art SRC_DIR OUT_DIR: writes OUT_DIR/sheet.png and OUT_DIR/atlas.json.
// rr-assetgen-art --colour-vision SRC_DIR OUT.png: the slow, medium and fast
// ladders as seen with normal vision, deuteranopia, protanopia and in grey.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "assetgen/art/ArtSources.h"
#include "assetgen/art/Atlas.h"
#include "assetgen/art/ColourVision.h"

namespace {

// The pointer aims into art.sprites, so it holds only while that list lives unchanged; an unknown
// name gives null.
const rr::art::Sprite* FindSprite(const rr::art::ArtSet& art, std::string_view name) {
  for (const auto& s : art.sprites)
    if (s.name == name) return &s;
  return nullptr;
}

// An unknown name gives opaque black rather than an error.
rr::art::Rgba PaletteColour(const rr::art::ArtSet& art, std::string_view name) {
  for (const auto& p : art.palette)
    if (p.name == name) return p.color;
  return {0, 0, 0, 255};
}

// Draws `text` in the art's font, tinted, with its top-left at (x, y).
void Print(rr::art::Image& im, const rr::art::ArtSet& art, std::string_view text, int x, int y, rr::art::Rgba tint) {
  // A character is matched as a single byte, and if two glyphs share it the last one wins;
  // TextWidth must follow the same rule or centred text drifts. A character without a glyph just
  // moves x on by the space advance.
  for (char ch : text) {
    const rr::art::Glyph* glyph = nullptr;
    for (const auto& g : art.font.glyphs)
      if (g.ch.size() == 1 && g.ch[0] == ch) glyph = &g;
    if (!glyph) {
      x += art.font.spaceAdvance;
      continue;
    }
    for (int gy = 0; gy < glyph->image.h; ++gy) {
      for (int gx = 0; gx < glyph->image.w; ++gx) {
        const size_t src = (static_cast<size_t>(gy) * static_cast<size_t>(glyph->image.w) + static_cast<size_t>(gx)) * 4;
        // Only the right and bottom edges are clipped, so x and y must not be negative. Pixels
        // with zero alpha are skipped; the others are written as solid tint, whatever tint.a says.
        if (glyph->image.px[src + 3] == 0 || x + gx >= im.w || y + gy >= im.h) continue;
        std::uint8_t* p = &im.px[(static_cast<size_t>(y + gy) * static_cast<size_t>(im.w) + static_cast<size_t>(x + gx)) * 4];
        p[0] = tint.r, p[1] = tint.g, p[2] = tint.b, p[3] = 255;
      }
    }
    x += glyph->advance;
  }
}

// Adds up the same advances Print steps through, so half the space left over centres a text: 40
// wide in a panel of 100 starts at 30.
int TextWidth(const rr::art::ArtSet& art, std::string_view text) {
  int w = 0;
  for (char ch : text) {
    int advance = art.font.spaceAdvance;
    for (const auto& g : art.font.glyphs)
      if (g.ch.size() == 1 && g.ch[0] == ch) advance = g.advance;
    w += advance;
  }
  return w;
}

// Builds the sheet in layers: ladders into a body, body and title into a panel for each vision,
// panels into a row, the legend below, then the enlargement. Returns the process's exit code.
int ColourVisionSheet(const std::filesystem::path& src, const std::filesystem::path& out) {
  using namespace rr::art;
  std::string error;
  ArtSet art;
  if (!LoadArt(src, art, error)) {
    std::fprintf(stderr, "rr-assetgen-art: %s\n", error.c_str());
    return 1;
  }
  const char* kinds[] = {"ladder_slow", "ladder_medium", "ladder_fast"};
  const Rgba night = PaletteColour(art, "night"), ink = PaletteColour(art, "ink"), snow = PaletteColour(art, "snow");
  constexpr int kGap = 6, kRows = 6, kScale = 4, kLabel = 12;
  // One panel per vision: the three ladders over the playfield colour, a title above.
  std::vector<Image> panels;
  for (Vision v : kVisions) {
    std::vector<Image> ladders;
    for (const char* kind : kinds) {
      const Sprite* s = FindSprite(art, kind);
      if (!s) {
        std::fprintf(stderr, "rr-assetgen-art: no sprite %s\n", kind);
        return 1;
      }
      // Only the ladders pass through the vision simulation; the night around them, the titles and
      // the legend keep their true colours.
      ladders.push_back(SeenOver(Stacked(s->image, kRows), night, v));
    }
    Image body = SideBySide(ladders, kGap, night, 1);
    Image panel{std::max(body.w, TextWidth(art, VisionName(v)) + 2 * kGap), body.h + kLabel, {}};
    panel.px.assign(static_cast<size_t>(panel.w) * static_cast<size_t>(panel.h) * 4, 0);
    for (size_t i = 0; i < panel.px.size(); i += 4) panel.px[i] = night.r, panel.px[i + 1] = night.g, panel.px[i + 2] = night.b, panel.px[i + 3] = 255;
    const int bodyLeft = (panel.w - body.w) / 2;
    // The panel may be wider than the body, so rows are copied one at a time, kLabel rows down and
    // bodyLeft pixels in; a body 72 wide in a panel of 100 starts at 14.
    for (int y = 0; y < body.h; ++y)
      std::copy_n(&body.px[static_cast<size_t>(y) * static_cast<size_t>(body.w) * 4], static_cast<size_t>(body.w) * 4,
                  &panel.px[(static_cast<size_t>(y + kLabel) * static_cast<size_t>(panel.w) + static_cast<size_t>(bodyLeft)) * 4]);
    std::string title(VisionName(v));
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Print(panel, art, title, (panel.w - TextWidth(art, title)) / 2, kGap / 2, snow);
    panels.push_back(std::move(panel));
  }
  // Below the panels, which ladder is which; then everything scaled up.
  const Image row = SideBySide(panels, 2, ink, 1);
  Image framed{row.w, row.h + kLabel, std::vector<std::uint8_t>(row.px)};
  // The width stays row.w, so appending row.w * kLabel pixels to the end of px adds exactly the 12
  // rows that framed.h already counts.
  for (int i = 0; i < row.w * kLabel; ++i) framed.px.insert(framed.px.end(), {ink.r, ink.g, ink.b, 255});
  const std::string legend = "IN EACH, LEFT TO RIGHT: SLOW, MEDIUM, FAST";
  Print(framed, art, legend, (framed.w - TextWidth(art, legend)) / 2, row.h + 1, PaletteColour(art, "mist"));
  // With one image and no gap, SideBySide only enlarges: each pixel becomes a 4 by 4 block. Doing
  // it last lets the layout above work in unscaled pixels.
  const Image sheet = SideBySide({framed}, 0, ink, kScale);
  if (!WritePng(sheet, out, error)) {
    std::fprintf(stderr, "rr-assetgen-art: %s\n", error.c_str());
    return 1;
  }
  std::printf("rr-assetgen-art: wrote %s (%dx%d)\n", out.string().c_str(), sheet.w, sheet.h);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--colour-vision") return ColourVisionSheet(argv[2], argv[3]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: rr-assetgen-art SRC_DIR OUT_DIR\n       rr-assetgen-art --colour-vision SRC_DIR OUT.png\n");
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
  // ec is not examined here: if the directory cannot be made, writing sheet.png into it fails and
  // reports that.
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (!rr::art::WritePng(sheet.image, out / "sheet.png", error)) {
    std::fprintf(stderr, "rr-assetgen-art: %s\n", error.c_str());
    return 1;
  }
  std::ofstream json(out / "atlas.json", std::ios::binary);
  json << sheet.atlasJson;
  // Closing before the test flushes the text, so a failed open, write or flush shows up in the
  // stream's state.
  json.close();
  if (!json) {
    std::fprintf(stderr, "rr-assetgen-art: cannot write %s\n", (out / "atlas.json").string().c_str());
    return 1;
  }
  std::printf("rr-assetgen-art: %zu sprites, %zu glyphs, sheet %dx%d\n", art.sprites.size(),
              art.font.glyphs.size(), sheet.image.w, sheet.image.h);
  return 0;
}
