#pragma once
// Readable pixel-art sources: a palette of single-character keys and text grids
// of those keys, plus the font strips, colour variants, colour lists and
// animation tables that go with them. See docs/art.md for the file format.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rr::art {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Straight (not premultiplied) RGBA, rows top to bottom.
struct Image {
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;
};

struct PaletteEntry {
  char key = '.';
  Rgba color;
  std::string name;
};

struct Sprite {
  std::string name;
  Image image;
  // Pixels from the sprite's top-left corner, y down; the centre unless given.
  double pivotX = 0, pivotY = 0;
  // Nine-slice insets (left, top, right, bottom); only for UI frames.
  bool hasBorder = false;
  std::array<int, 4> border{};
};

struct Glyph {
  std::string ch;  // one character
  Image image;
  int advance = 0;  // width plus the font's spacing
};

struct Font {
  int height = 0;
  int baseline = 0;
  int spacing = 1;
  int spaceAdvance = 3;
  std::vector<Glyph> glyphs;
};

// Values as the animation controller's editor takes them: `speed` is a rate
// (0 means 1) and `exit` an index into the frame list (0 means none).
struct Range {
  std::string name;
  int first = 0, last = 0;
  double speed = 1;
  int exit = 0;
  bool highPriority = false;
};

struct Animation {
  std::string name;
  int defaultState = 0;
  double time = 0.05;
  std::vector<std::string> frames;
  std::vector<Range> ranges;
};

struct ArtSet {
  std::vector<PaletteEntry> palette;
  std::vector<Sprite> sprites;  // sorted by name
  Font font;
  std::vector<Animation> animations;  // in declaration order
  std::map<std::string, std::vector<Rgba>> colors;
};

// Reads palette.txt and every other *.txt / *.px file in `dir` (by file name).
// On failure returns false and sets `error` to "file:line: what is wrong".
bool LoadArt(const std::filesystem::path& dir, ArtSet& out, std::string& error);

std::string ToHex(const Rgba& c);  // "#rrggbbaa"

}  // namespace rr::art
