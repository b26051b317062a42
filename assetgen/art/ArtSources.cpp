/*
 * Turns a folder of text art into an ArtSet of sprites, glyphs, animations and colour lists.
 * LoadArt reads the palette first, since later directives check their keys against it, then
 * gathers the source files into one shared Parsed, and then builds glyphs, sprites and animations
 * in that order, because animations look up finished sprites. Sprites stay grids of characters
 * until mirrors and variants are made, as both work on characters. A stage that fails puts its
 * message in error and returns false, and the stages after it do not run.
 */
#include "assetgen/art/ArtSources.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace rr::art {
namespace {

// A sprite while it is still a grid of palette keys.
struct GridSprite {
  std::string name;
  // Top row first, one character for each pixel.
  std::vector<std::string> rows;
  std::string mirrorOf;  // filled from that sprite once all files are read
  // Tells "no pivot given" from a pivot at 0, 0. Without one, a mirror takes its source's flipped
  // pivot, and any other sprite gets its centre.
  bool hasPivot = false;
  double pivotX = 0, pivotY = 0;
  bool hasBorder = false;
  // Entries 0 and 2 are the two sides that share the width, 1 and 3 those that share the height.
  std::array<int, 4> border{};
  // The file and line of the directive, kept for errors that are found only after all files have
  // been read.
  std::string where;
};

// Several glyphs drawn side by side. chars names them from left to right, and fixed keeps the
// blank columns that are otherwise trimmed.
struct GlyphStrip {
  std::string chars;
  bool fixed = false;
  std::vector<std::string> rows;
  std::string where;
};

// A recoloured set: each sprite whose name starts with oldPrefix is copied under newPrefix with
// its palette keys exchanged through remap.
struct Variant {
  std::string newPrefix, oldPrefix;
  std::map<char, char> remap;
  std::string where;
};

struct AnimRow {
  int state = 0;
  std::string name;
  double speed = 1;
  // Kept as text ("-", "end" or a number) because its meaning depends on where the state's frames
  // end up in the whole animation.
  std::string exit;
  bool high = false;
  std::vector<std::string> frames;
};

// Comes in two forms: with copyOf set it borrows another animation and swaps name prefixes,
// otherwise rows describes its states.
struct AnimSource {
  std::string name;
  int defaultState = 0;
  double time = 0.05;
  std::vector<AnimRow> rows;
  std::string copyOf, oldPrefix, newPrefix;
  std::string where;
};

// Collects what all source files declare, so a sprite in one file can mirror a sprite from
// another.
struct Parsed {
  std::map<char, PaletteEntry> palette;
  std::vector<GridSprite> sprites;
  std::vector<GlyphStrip> strips;
  std::vector<Variant> variants;
  std::vector<AnimSource> anims;
  std::vector<std::pair<std::string, std::vector<char>>> colors;
  bool haveFont = false;
  Font font;
};

// Splits on runs of white space, so double spaces give no empty words.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The whole word must be a number: for "12px" stoi uses 2 of 4 characters and the result is false.
// Text without digits and numbers out of range make stoi throw, which also ends as false. v may
// have changed even then.
bool ToInt(const std::string& s, int& v) {
  try {
    size_t used = 0;
    v = std::stoi(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

// Follows ToInt's whole-word rule: "0.5" and "5e-1" pass, "0.5s" does not.
bool ToDouble(const std::string& s, double& v) {
  try {
    size_t used = 0;
    v = std::stod(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

// True for an empty line too, so callers may read a line's first character once this has returned
// false.
bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Files are read in binary, so Windows line ends leave a '\r' behind. In a grid it would count as
// one more column.
std::string StripCr(std::string s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// Appends to lines. It is false only when the file cannot be opened; an empty file gives no lines
// and true.
bool ReadLines(const std::filesystem::path& file, std::vector<std::string>& lines) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) lines.push_back(StripCr(line));
  return true;
}

bool LoadPalette(const std::filesystem::path& file, Parsed& p, std::string& error) {
  std::vector<std::string> lines;
  if (!ReadLines(file, lines)) {
    error = file.string() + ": cannot read the palette";
    return false;
  }
  std::set<std::string> names;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = file.filename().string() + ":" + std::to_string(i + 1) + ": ";
    if (IsBlank(lines[i]) || lines[i][0] == '#') continue;
    auto w = Words(lines[i]);
    if (w.size() != 3 || w[0].size() != 1 || w[1].size() != 8) {
      error = where + "expected `key rrggbbaa name`";
      return false;
    }
    const char key = w[0][0];
    // '#' and '@' begin comments and directives, so a grid row starting with them would not be
    // read as a row. '.' is the clear pixel and is added below.
    if (key == '.' || key == '#' || key == '@') {
      error = where + "'.', '#' and '@' cannot be palette keys";
      return false;
    }
    // The digits are checked first because %2x alone would also take signs and spaces. "ff8000ff"
    // gives 255, 128, 0, 255.
    unsigned v[4];
    if (w[1].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
        std::sscanf(w[1].c_str(), "%2x%2x%2x%2x", &v[0], &v[1], &v[2], &v[3]) != 4) {
      error = where + "bad colour '" + w[1] + "'";
      return false;
    }
    // insert reports false for a name already present, so both keys and names are unique.
    if (p.palette.count(key) || !names.insert(w[2]).second) {
      error = where + "key or name used twice";
      return false;
    }
    PaletteEntry e;
    e.key = key;
    e.color = {std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), std::uint8_t(v[3])};
    e.name = w[2];
    p.palette[key] = e;
  }
  // Added by the code so that grids can use '.' without a palette line; LoadArt leaves it out of
  // the published palette.
  p.palette['.'] = PaletteEntry{'.', Rgba{}, "clear"};
  return true;
}

// Parses one source file of directives and grids.
bool ParseFile(const std::filesystem::path& file, Parsed& p, std::string& error) {
  std::vector<std::string> lines;
  if (!ReadLines(file, lines)) {
    error = file.string() + ": cannot read";
    return false;
  }
  // Says what a plain line belongs to. A directive opens a block, and the next directive or blank
  // line closes it.
  enum class Block { None, Sprite, Strip, Variant, Anim } block = Block::None;
  const std::string fname = file.filename().string();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = fname + ":" + std::to_string(i + 1);
    // Returns false itself, so the caller can write the error and leave in one statement.
    auto fail = [&](const std::string& what) {
      error = where + ": " + what;
      return false;
    };
    // A line of spaces alone also ends a block, so an empty row inside a grid has to be drawn with
    // '.'.
    if (IsBlank(line)) {
      block = Block::None;
      continue;
    }
    // A comment does not close the block, so it may stand between the rows of a grid.
    if (line[0] == '#') continue;
    if (line[0] == '@') {
      auto w = Words(line);
      // Closed first, so directives without a body, such as @font or @colors, leave no block open
      // for stray text to fall into.
      block = Block::None;
      if (w[0] == "@sprite") {
        if (w.size() < 2) return fail("@sprite needs a name");
        GridSprite s;
        s.name = w[1];
        s.where = where;
        // The step depends on the option: 3 words for pivot, 5 for border, 2 for mirror. An option
        // with too few words after it fails its length test and is reported as unknown.
        for (size_t k = 2; k < w.size();) {
          if (w[k] == "pivot" && k + 2 < w.size()) {
            if (!ToDouble(w[k + 1], s.pivotX) || !ToDouble(w[k + 2], s.pivotY))
              return fail("bad pivot");
            s.hasPivot = true;
            k += 3;
          } else if (w[k] == "border" && k + 4 < w.size()) {
            for (int b = 0; b < 4; ++b)
              if (!ToInt(w[k + 1 + b], s.border[b]) || s.border[b] < 0) return fail("bad border");
            s.hasBorder = true;
            k += 5;
          } else if (w[k] == "mirror" && k + 1 < w.size()) {
            s.mirrorOf = w[k + 1];
            k += 2;
          } else {
            return fail("unknown @sprite option '" + w[k] + "'");
          }
        }
        p.sprites.push_back(s);
        // A mirror takes its rows from its source, so text right after it is an error.
        if (s.mirrorOf.empty()) block = Block::Sprite;
      } else if (w[0] == "@glyphs") {
        GlyphStrip g;
        g.where = where;
        size_t k = 1;
        if (k < w.size() && w[k] == "fixed") {
          g.fixed = true;
          ++k;
        }
        // Exactly one word must remain. "@glyphs fixed" has none left after the flag and is
        // refused.
        if (k + 1 != w.size()) return fail("@glyphs [fixed] CHARS");
        g.chars = w[k];
        p.strips.push_back(g);
        block = Block::Strip;
      } else if (w[0] == "@font") {
        // The directive plus pairs makes an odd number of words: "@font height 7 baseline 6" has
        // 5. A later @font line replaces only the keys it names.
        if (w.size() % 2 != 1) return fail("@font takes key value pairs");
        for (size_t k = 1; k + 1 < w.size(); k += 2) {
          int v = 0;
          if (!ToInt(w[k + 1], v) || v < 0) return fail("bad @font value");
          if (w[k] == "height") p.font.height = v;
          else if (w[k] == "baseline") p.font.baseline = v;
          else if (w[k] == "spacing") p.font.spacing = v;
          else if (w[k] == "space") p.font.spaceAdvance = v;
          else return fail("unknown @font key '" + w[k] + "'");
        }
        p.haveFont = true;
      } else if (w[0] == "@variant") {
        if (w.size() != 4 || w[2] != "from") return fail("@variant NEW_ from OLD_");
        p.variants.push_back(Variant{w[1], w[3], {}, where});
        block = Block::Variant;
      } else if (w[0] == "@anim") {
        if (w.size() < 2) return fail("@anim needs a name");
        AnimSource a;
        a.name = w[1];
        a.where = where;
        if (w.size() >= 3 && w[2] == "copy") {
          if (w.size() != 6) return fail("@anim NAME copy OTHER OLD_ NEW_");
          a.copyOf = w[3];
          a.oldPrefix = w[4];
          a.newPrefix = w[5];
        } else {
          for (size_t k = 2; k < w.size(); k += 2) {
            if (k + 1 >= w.size()) return fail("@anim options come in pairs");
            if (w[k] == "default") {
              if (!ToInt(w[k + 1], a.defaultState)) return fail("bad default state");
            } else if (w[k] == "time") {
              if (!ToDouble(w[k + 1], a.time) || a.time <= 0) return fail("bad frame time");
            } else {
              return fail("unknown @anim option '" + w[k] + "'");
            }
          }
          // Opened only here, since a copied animation has no rows of its own.
          block = Block::Anim;
        }
        p.anims.push_back(a);
      } else if (w[0] == "@colors") {
        if (w.size() < 3) return fail("@colors NAME keys...");
        std::vector<char> keys;
        for (size_t k = 2; k < w.size(); ++k) {
          if (w[k].size() != 1) return fail("colour keys are single characters");
          // '-' stands for the clear colour in a colour list. Each key is checked against the
          // palette here, which LoadArt's later lookup depends on.
          const char c = w[k][0] == '-' ? '.' : w[k][0];
          if (!p.palette.count(c)) return fail(std::string("unknown palette key '") + c + "'");
          keys.push_back(c);
        }
        p.colors.emplace_back(w[1], keys);
      } else {
        return fail("unknown directive " + w[0]);
      }
      continue;
    }
    // back() is valid in these cases because a block is opened only by a directive that also adds
    // its entry.
    switch (block) {
      case Block::None:
        return fail("text outside a block");
      case Block::Sprite:
        p.sprites.back().rows.push_back(line);
        break;
      case Block::Strip:
        p.strips.back().rows.push_back(line);
        break;
      case Block::Variant: {
        auto w = Words(line);
        if (w.size() != 2 || w[0].size() != 1 || w[1].size() != 1) return fail("expected `from to` keys");
        // A repeated key replaces the earlier one. Unknown keys are not noticed here but when a
        // sprite that uses them is turned into an image.
        p.variants.back().remap[w[0][0]] = w[1][0];
        break;
      }
      case Block::Anim: {
        auto w = Words(line);
        AnimRow r;
        // Six words means five settings and at least one frame, so no state is empty.
        if (w.size() < 6 || !ToInt(w[0], r.state) || !ToDouble(w[2], r.speed) || r.speed < 0)
          return fail("expected `state name speed exit high frames...`");
        r.name = w[1];
        r.exit = w[3];
        if (w[4] != "high" && w[4] != "-") return fail("priority is `high` or `-`");
        r.high = w[4] == "high";
        r.frames.assign(w.begin() + 5, w.end());
        // The number must equal the row's position, since the default state is later compared with
        // the number of ranges. Starting at 1, or leaving out 2, is refused.
        if (r.state != int(p.anims.back().rows.size())) return fail("states must be numbered 0, 1, 2, ... in order");
        p.anims.back().rows.push_back(r);
        break;
      }
    }
  }
  return true;
}

// The first row sets the width, and each other row must match it. The result has four bytes per
// pixel, row after row.
bool GridToImage(const std::vector<std::string>& rows, const Parsed& p, Image& img, const std::string& where,
                 std::string& error) {
  if (rows.empty()) {
    error = where + ": empty grid";
    return false;
  }
  img.w = int(rows[0].size());
  img.h = int(rows.size());
  img.px.assign(size_t(img.w) * size_t(img.h) * 4, 0);
  for (int y = 0; y < img.h; ++y) {
    if (int(rows[y].size()) != img.w) {
      error = where + ": row " + std::to_string(y + 1) + " is " + std::to_string(rows[y].size()) +
              " wide, expected " + std::to_string(img.w);
      return false;
    }
    for (int x = 0; x < img.w; ++x) {
      auto it = p.palette.find(rows[y][x]);
      if (it == p.palette.end()) {
        error = where + ": unknown palette key '" + std::string(1, rows[y][x]) + "' at row " +
                std::to_string(y + 1);
        return false;
      }
      const Rgba c = it->second.color;
      // For a width of 8, the pixel at x 3, y 2 starts at byte (2 * 8 + 3) * 4 = 76.
      std::uint8_t* d = &img.px[(size_t(y) * img.w + x) * 4];
      d[0] = c.r;
      d[1] = c.g;
      d[2] = c.b;
      d[3] = c.a;
    }
  }
  return true;
}

// Ink is decided by alpha alone, so a fully transparent pixel is blank whatever its colour.
bool IsInk(const Image& img, int x, int y) { return img.px[(size_t(y) * img.w + x) * 4 + 3] != 0; }

// Cuts each strip into cells at the blank columns, pairs the cells with the strip's characters,
// trims them and adds them to the font.
bool BuildGlyphs(Parsed& p, std::string& error) {
  std::set<std::string> seen;
  for (const GlyphStrip& s : p.strips) {
    if (int(s.rows.size()) != p.font.height) {
      error = s.where + ": a glyph strip has " + std::to_string(s.rows.size()) + " rows, the font height is " +
              std::to_string(p.font.height);
      return false;
    }
    // Columns that are a space in every row separate the glyph cells.
    size_t width = 0;
    for (const auto& r : s.rows) width = std::max(width, r.size());
    std::vector<std::string> rows = s.rows;
    // Editors often drop trailing spaces. Padding makes the rows equally long, so each column can
    // be read in each row.
    for (auto& r : rows) r.resize(width, ' ');
    std::vector<std::pair<size_t, size_t>> cells;
    size_t x = 0;
    // Finds cells as half-open column ranges. If column 2 is a space in all rows of a strip 4
    // wide, the cells are 0 to 2 and 3 to 4.
    while (x < width) {
      auto sep = [&](size_t c) {
        return std::all_of(rows.begin(), rows.end(), [&](const std::string& r) { return r[c] == ' '; });
      };
      while (x < width && sep(x)) ++x;
      if (x >= width) break;
      size_t start = x;
      while (x < width && !sep(x)) ++x;
      cells.emplace_back(start, x);
    }
    // One cell for each byte of CHARS, so a character that takes several bytes would not match its
    // single cell.
    if (cells.size() != s.chars.size()) {
      error = s.where + ": " + std::to_string(cells.size()) + " glyph cells for " + std::to_string(s.chars.size()) +
              " characters";
      return false;
    }
    for (size_t g = 0; g < cells.size(); ++g) {
      std::vector<std::string> grid;
      // A space that is left inside a cell, because another row has a pixel in that column, is no
      // palette key and makes the conversion fail. Gaps within a glyph are drawn with '.'.
      for (const auto& r : rows) grid.push_back(r.substr(cells[g].first, cells[g].second - cells[g].first));
      Image img;
      if (!GridToImage(grid, p, img, s.where + " glyph '" + std::string(1, s.chars[g]) + "'", error)) return false;
      // lo and hi are the first and last columns kept, both included. With ink in columns 1 to 4
      // of a cell 6 wide, the glyph becomes 4 wide. A fixed strip keeps all 6.
      int lo = 0, hi = img.w - 1;
      if (!s.fixed) {
        auto emptyCol = [&](int c) {
          for (int y = 0; y < img.h; ++y)
            if (IsInk(img, c, y)) return false;
          return true;
        };
        while (lo <= hi && emptyCol(lo)) ++lo;
        while (hi >= lo && emptyCol(hi)) --hi;
        if (lo > hi) {
          error = s.where + ": glyph '" + std::string(1, s.chars[g]) + "' has no ink";
          return false;
        }
      }
      Image cut;
      cut.w = hi - lo + 1;
      cut.h = img.h;
      // Copies columns lo to hi of each row; the end of the range is the byte after column hi.
      for (int y = 0; y < img.h; ++y)
        cut.px.insert(cut.px.end(), img.px.begin() + (size_t(y) * img.w + lo) * 4,
                      img.px.begin() + (size_t(y) * img.w + hi + 1) * 4);
      // The last value is the advance: the trimmed width plus the font's spacing.
      Glyph glyph{std::string(1, s.chars[g]), cut, cut.w + p.font.spacing};
      if (!seen.insert(glyph.ch).second) {
        error = s.where + ": glyph '" + glyph.ch + "' defined twice";
        return false;
      }
      p.font.glyphs.push_back(glyph);
    }
  }
  std::sort(p.font.glyphs.begin(), p.font.glyphs.end(),
            [](const Glyph& a, const Glyph& b) { return a.ch < b.ch; });
  return true;
}

// Works in three steps: mirrors, variants, images. Mirrors come first so that variants also
// recolour the mirrored sprites.
bool ResolveSprites(Parsed& p, ArtSet& out, std::string& error) {
  // Stores positions and not pointers, because p.sprites grows below and may move in memory.
  std::map<std::string, size_t> byName;
  for (size_t i = 0; i < p.sprites.size(); ++i) {
    if (!byName.emplace(p.sprites[i].name, i).second) {
      error = p.sprites[i].where + ": sprite '" + p.sprites[i].name + "' defined twice";
      return false;
    }
  }
  // Mirrors may refer to mirrors; a pass that resolves nothing means a cycle.
  for (bool pending = true; pending;) {
    // If a mirrors b and b mirrors c, with a listed first, the first pass fills b and the second
    // fills a.
    pending = false;
    bool progress = false;
    for (GridSprite& s : p.sprites) {
      if (s.mirrorOf.empty()) continue;
      auto it = byName.find(s.mirrorOf);
      if (it == byName.end()) {
        error = s.where + ": mirror of unknown sprite '" + s.mirrorOf + "'";
        return false;
      }
      const GridSprite& src = p.sprites[it->second];
      if (!src.mirrorOf.empty()) {
        pending = true;
        continue;
      }
      s.rows = src.rows;
      for (auto& r : s.rows) std::reverse(r.begin(), r.end());
      if (!s.hasPivot && src.hasPivot) {
        s.hasPivot = true;
        // The pivot is flipped with the picture: on a sprite 16 wide, a pivot at 5 moves to 11.
        // The height stays as it is.
        s.pivotX = double(src.rows.empty() ? 0 : src.rows[0].size()) - src.pivotX;
        s.pivotY = src.pivotY;
      }
      if (!s.hasBorder && src.hasBorder) {
        s.hasBorder = true;
        // Flipping swaps the two sides that share the width, entries 0 and 2.
        s.border = {src.border[2], src.border[1], src.border[0], src.border[3]};
      }
      // An empty mirrorOf marks the sprite as done, so others waiting for it can use its rows,
      // even later in the same pass.
      s.mirrorOf.clear();
      progress = true;
    }
    if (pending && !progress) {
      error = "mirrored sprites refer to each other in a cycle";
      return false;
    }
  }
  for (const Variant& v : p.variants) {
    // Collected apart, since adding to p.sprites inside the loop over it would invalidate the
    // loop. Later variants do see the sprites added by earlier ones.
    std::vector<GridSprite> made;
    for (const GridSprite& s : p.sprites) {
      if (s.name.rfind(v.oldPrefix, 0) != 0) continue;
      GridSprite c = s;
      // For "red_ from blue_", the sprite blue_run becomes red_run.
      c.name = v.newPrefix + s.name.substr(v.oldPrefix.size());
      for (auto& r : c.rows)
        for (char& ch : r) {
          // Each character is looked up once, so a pair such as "a b" and "b a" swaps two colours
          // instead of merging them.
          auto it = v.remap.find(ch);
          if (it != v.remap.end()) ch = it->second;
        }
      made.push_back(c);
    }
    if (made.empty()) {
      error = v.where + ": no sprite starts with '" + v.oldPrefix + "'";
      return false;
    }
    for (GridSprite& c : made) {
      if (!byName.emplace(c.name, p.sprites.size()).second) {
        error = v.where + ": variant sprite '" + c.name + "' already exists";
        return false;
      }
      p.sprites.push_back(std::move(c));
    }
  }
  for (const GridSprite& s : p.sprites) {
    Sprite o;
    o.name = s.name;
    if (!GridToImage(s.rows, p, o.image, s.where + " (" + s.name + ")", error)) return false;
    // The default is the exact centre, which may be a half pixel: 9 wide gives 4.5.
    o.pivotX = s.hasPivot ? s.pivotX : o.image.w / 2.0;
    o.pivotY = s.hasPivot ? s.pivotY : o.image.h / 2.0;
    o.hasBorder = s.hasBorder;
    o.border = s.border;
    // At least one pixel must remain between the borders: 7 and 8 on a width of 16 leave 1, while
    // 8 and 8 leave none.
    if (s.hasBorder && (s.border[0] + s.border[2] >= o.image.w || s.border[1] + s.border[3] >= o.image.h)) {
      error = s.where + ": nine-slice border leaves no middle";
      return false;
    }
    out.sprites.push_back(std::move(o));
  }
  std::sort(out.sprites.begin(), out.sprites.end(), [](const Sprite& a, const Sprite& b) { return a.name < b.name; });
  return true;
}

bool ResolveAnimations(const Parsed& p, ArtSet& out, std::string& error) {
  std::set<std::string> names;
  for (const Sprite& s : out.sprites) names.insert(s.name);
  for (const AnimSource& a : p.anims) {
    Animation anim;
    anim.name = a.name;
    if (!a.copyOf.empty()) {
      // Searches only the animations already finished, so a source must come earlier in the same
      // file or in a file whose path sorts earlier. This also rules out cycles.
      auto it = std::find_if(out.animations.begin(), out.animations.end(),
                             [&](const Animation& o) { return o.name == a.copyOf; });
      if (it == out.animations.end()) {
        error = a.where + ": copy of unknown animation '" + a.copyOf + "' (declare it first)";
        return false;
      }
      anim = *it;
      anim.name = a.name;
      for (std::string& f : anim.frames) {
        // Frames without the prefix keep their names, so a copy can share sprites with its source.
        if (f.rfind(a.oldPrefix, 0) == 0) f = a.newPrefix + f.substr(a.oldPrefix.size());
      }
    } else {
      anim.defaultState = a.defaultState;
      anim.time = a.time;
      for (const AnimRow& r : a.rows) {
        Range range;
        range.name = r.name;
        // All states share one list of frames, and first and last are both included. A state of 4
        // frames gets 0 to 3, the next one with 2 frames gets 4 to 5.
        range.first = int(anim.frames.size());
        range.last = range.first + int(r.frames.size()) - 1;
        range.speed = r.speed;
        range.highPriority = r.high;
        // The exit becomes a position in the shared list. For a state at 4 to 5, "end" gives 6 and
        // 1 gives 5. A real exit is at least 1, so 0 is free to mean that there is none.
        if (r.exit == "-") {
          range.exit = 0;
        } else if (r.exit == "end") {
          range.exit = range.last + 1;
        } else {
          int k = 0;
          if (!ToInt(r.exit, k) || k < 1 || k > int(r.frames.size())) {
            error = a.where + ": state " + std::to_string(r.state) + ": exit is `-`, `end` or 1.." +
                    std::to_string(r.frames.size());
            return false;
          }
          range.exit = range.first + k;
        }
        anim.frames.insert(anim.frames.end(), r.frames.begin(), r.frames.end());
        anim.ranges.push_back(range);
      }
      if (anim.ranges.empty() || anim.defaultState < 0 || anim.defaultState >= int(anim.ranges.size())) {
        error = a.where + ": animation '" + a.name + "' needs its default state among its ranges";
        return false;
      }
    }
    // Checked after prefixes are swapped, so a copy that names a missing variant is caught too.
    for (const std::string& f : anim.frames) {
      if (!names.count(f)) {
        error = a.where + ": animation '" + anim.name + "' uses unknown sprite '" + f + "'";
        return false;
      }
    }
    out.animations.push_back(std::move(anim));
  }
  return true;
}

}  // namespace

std::string ToHex(const Rgba& c) {
  // Room for '#', eight digits and the closing zero.
  char buf[10];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  return buf;
}

// Clears out first. After a failure it may hold the parts finished so far, so callers should use
// it only when this returns true.
bool LoadArt(const std::filesystem::path& dir, ArtSet& out, std::string& error) {
  out = ArtSet{};
  Parsed p;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    error = dir.string() + ": not a folder";
    return false;
  }
  if (!LoadPalette(dir / "palette.txt", p, error)) return false;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".px" || ext == ".txt") && e.path().filename() != "palette.txt")
      files.push_back(e.path());
  }
  // The order in which a folder is listed is not fixed. Sorting makes the result repeatable and
  // settles which animations and variants come first.
  std::sort(files.begin(), files.end());
  for (const auto& f : files)
    if (!ParseFile(f, p, error)) return false;
  // Checked after all files are read, so the @font line may stand in another file than the strips.
  if (!p.strips.empty() && (!p.haveFont || p.font.height <= 0)) {
    error = "glyph strips need an @font line with a height";
    return false;
  }
  if (!BuildGlyphs(p, error) || !ResolveSprites(p, out, error) || !ResolveAnimations(p, out, error)) return false;
  out.font.height = p.font.height;
  out.font.baseline = p.font.baseline;
  out.font.spacing = p.font.spacing;
  out.font.spaceAdvance = p.font.spaceAdvance;
  out.font.glyphs = std::move(p.font.glyphs);
  // The map is ordered by key, so the published palette is too.
  for (const auto& [key, e] : p.palette)
    if (key != '.') out.palette.push_back(e);
  for (const auto& [name, keys] : p.colors) {
    if (out.colors.count(name)) {
      error = "colour list '" + name + "' defined twice";
      return false;
    }
    auto& list = out.colors[name];
    // at cannot fail here, as ParseFile accepted only keys the palette holds.
    for (char k : keys) list.push_back(p.palette.at(k).color);
  }
  return true;
}

}  // namespace rr::art
