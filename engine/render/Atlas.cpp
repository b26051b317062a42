/*
 * Builds an Atlas from atlas.json and the image beside it, then answers lookups by name. Load
 * opens the image first, since sprite and glyph rectangles are checked against its size, fills the
 * tables section by section, and registers the texture last, handing its index to the sprites and
 * the font. Many malformed entries are skipped, but a field of the wrong type throws inside the
 * JSON library and fails the whole load.
 */
#include "engine/render/Atlas.h"

#include "engine/render/RenderContext.h"

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace rr {
namespace {

// Decodes the first UTF-8 character and ignores the rest. The lead byte's top bits give the
// length, and each following byte adds six bits: E2 80 B9 gives 0x2000 | 0 | 0x39 = 0x2039. Empty
// text, a stray lead byte or a cut-off sequence gives 0, which Load treats as no character.
uint32_t DecodeFirst(const std::string& s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  if (s.empty()) return 0;
  if (b[0] < 0x80) return b[0];
  if ((b[0] & 0xE0) == 0xC0 && s.size() >= 2) return ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
  if ((b[0] & 0xF0) == 0xE0 && s.size() >= 3) return ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
  if ((b[0] & 0xF8) == 0xF0 && s.size() >= 4)
    return ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu);
  return 0;
}

// z and w hold the width and height. Missing fields become 0, and a zero size is then refused by
// InSheet. The value calls throw unless e is an object, so callers check that first.
glm::ivec4 Rect(const nlohmann::json& e) {
  return {e.value("x", 0), e.value("y", 0), e.value("w", 0), e.value("h", 0)};
}

// Touching the edge is allowed: x 60 with width 4 fits a sheet 64 wide, x 61 does not.
bool InSheet(glm::ivec4 r, const Texture& t) {
  return r.x >= 0 && r.y >= 0 && r.z > 0 && r.w > 0 && r.x + r.z <= t.width && r.y + r.w <= t.height;
}

}  // namespace

// ASCII is a direct array index; other code points go through the map. The result points into this
// font, so it must not outlive it.
const Glyph* Font::Find(uint32_t cp) const {
  if (cp < ascii.size()) return ascii[cp].present ? &ascii[cp] : nullptr;
  auto it = other.find(cp);
  if (it != other.end()) return &it->second;
  // Look-alikes that stand in for angle brackets in text from outside draw as the brackets.
  if (cp == 0x2039) return Find('<');
  // Reached only when the sheet has no glyph of its own for this code point. The recursion ends
  // after one step because '>' lies in the ASCII table.
  if (cp == 0x203A) return Find('>');
  return nullptr;
}

// Writes out only on success, so a caller's preset colour survives bad text. Example: "#ff8000"
// gives 1, 128/255 (about 0.502), 0 and alpha 1.
bool ParseHexColor(std::string_view s, glm::vec4& out) {
  if (s.empty() || s[0] != '#' || (s.size() != 7 && s.size() != 9)) return false;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  float v[4] = {0, 0, 0, 1};
  // Seven characters run this three times and leave alpha at 1; nine run it a fourth time for
  // alpha.
  for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
    const int hi = hex(s[1 + i * 2]), lo = hex(s[2 + i * 2]);
    if (hi < 0 || lo < 0) return false;
    v[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

std::unique_ptr<Atlas> Atlas::Load(RenderContext& render, const std::string& dir, std::string& error, float ppu) {
  const std::string jsonPath = dir + "/atlas.json";
  std::ifstream in(jsonPath);
  if (!in) {
    error = jsonPath + ": cannot open";
    return nullptr;
  }
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = jsonPath + ": not valid JSON";
    return nullptr;
  }
  std::string imageFile = "sheet.png";
  if (j.contains("image") && j["image"].is_object()) imageFile = j["image"].value("file", imageFile);
  // The image must sit directly in dir, so a name with a slash or two dots in a row is refused.
  if (imageFile.find("..") != std::string::npos || imageFile.find('/') != std::string::npos) {
    error = jsonPath + ": bad image name";
    return nullptr;
  }
  std::unique_ptr<Texture> tex = Texture::LoadPng(dir + "/" + imageFile, error);
  if (!tex) return nullptr;

  auto atlas = std::make_unique<Atlas>();
  atlas->pixelsPerUnit = ppu;
  const Texture& sheet = *tex;
  try {
    if (j.contains("sprites") && j["sprites"].is_object()) {
      for (const auto& [name, e] : j["sprites"].items()) {
        if (!e.is_object()) continue;
        Sprite s;
        s.rect = Rect(e);
        if (!InSheet(s.rect, sheet)) {
          Log::Warning(Str(jsonPath, ": sprite '", name, "' lies outside the sheet"));
          continue;
        }
        // The sheet gives pivots from the top-left, y down; sprites keep them from the bottom-left.
        const float px = e.value("pivotX", s.rect.z * 0.5f);
        const float py = e.value("pivotY", s.rect.w * 0.5f);
        // Flips y within the sprite: with height 32, a pivotY of 8 from the top becomes 24 from
        // the bottom.
        s.pivot = {px, static_cast<float>(s.rect.w) - py};
        s.pixelsPerUnit = ppu;
        atlas->sprites[name] = s;
      }
    }
    if (j.contains("animations") && j["animations"].is_object()) {
      for (const auto& [name, e] : j["animations"].items()) {
        if (!e.is_object()) continue;
        AtlasAnimation a;
        if (e.contains("frames") && e["frames"].is_array())
          for (const auto& f : e["frames"])
            if (f.is_string()) a.frames.push_back(f.get<std::string>());
        if (e.contains("ranges") && e["ranges"].is_array())
          for (const auto& r : e["ranges"]) {
            if (!r.is_object()) continue;
            AtlasAnimation::Range range;
            range.name = r.value("name", std::string());
            range.first = r.value("first", 0);
            range.last = r.value("last", 0);
            range.speed = r.value("speed", 1.0f);
            range.exit = r.value("exit", 0);
            range.highPriority = r.value("highPriority", false);
            a.ranges.push_back(range);
          }
        a.defaultState = e.value("defaultState", 0);
        a.time = e.value("time", 0.05f);
        atlas->animations[name] = std::move(a);
      }
    }
    if (j.contains("colors") && j["colors"].is_object()) {
      for (const auto& [name, list] : j["colors"].items()) {
        if (!list.is_array()) continue;
        std::vector<glm::vec4> cs;
        for (const auto& c : list) {
          glm::vec4 v(1);
          // Bad text leaves white in place and the entry is still added, so later colours keep
          // their index for GetColor. The palette below has no positions to keep and drops bad
          // entries.
          if (c.is_string()) ParseHexColor(c.get<std::string>(), v);
          cs.push_back(v);
        }
        atlas->colors[name] = std::move(cs);
      }
    }
    if (j.contains("palette") && j["palette"].is_object()) {
      for (const auto& [name, c] : j["palette"].items()) {
        glm::vec4 v(1);
        if (c.is_string() && ParseHexColor(c.get<std::string>(), v)) atlas->palette[name] = v;
      }
    }
    if (j.contains("font") && j["font"].is_object()) {
      const auto& f = j["font"];
      Font& font = atlas->font;
      font.height = f.value("height", 0);
      font.baseline = f.value("baseline", 0);
      font.spacing = f.value("spacing", 1);
      font.spaceAdvance = f.value("spaceAdvance", 3);
      if (f.contains("glyphs") && f["glyphs"].is_object()) {
        for (const auto& [ch, e] : f["glyphs"].items()) {
          if (!e.is_object()) continue;
          Glyph g;
          g.rect = Rect(e);
          // Uses font.spacing, so that must be read first: a glyph 5 wide with spacing 1 advances
          // 6.
          g.advance = e.value("advance", g.rect.z + font.spacing);
          g.present = InSheet(g.rect, sheet);
          const uint32_t cp = DecodeFirst(ch);
          if (!g.present || cp == 0) continue;
          if (cp < font.ascii.size())
            font.ascii[cp] = g;
          else
            font.other[cp] = g;
        }
      }
    }
  } catch (const nlohmann::json::exception& e) {
    error = jsonPath + ": " + e.what();
    return nullptr;
  }
  // Comes after everything that can throw above, so a rejected atlas.json leaves no texture
  // registered.
  atlas->texture = render.RegisterTexture(std::move(tex));
  for (auto& [name, s] : atlas->sprites) s.texture = atlas->texture;
  // Without a height the font keeps texture -1 and valid() stays false.
  if (atlas->font.height > 0) atlas->font.texture = atlas->texture;
  return atlas;
}

Sprite Atlas::GetSprite(std::string_view name) const {
  auto it = sprites.find(name);
  if (it != sprites.end()) return it->second;
  // The set is static, so it is shared by every atlas: a name missing from two of them is logged
  // once. An atlas with no texture returns before touching it and logs nothing.
  static std::set<std::string, std::less<>> warned;
  if (texture >= 0 && warned.insert(std::string(name)).second) Log::Warning(Str("no sprite named '", name, "'"));
  return Sprite{};
}

// A frame whose sprite is missing still adds an invalid sprite, so positions match the animation's
// frame list.
std::vector<Sprite> Atlas::GetFrames(std::string_view animation) const {
  std::vector<Sprite> out;
  if (const AtlasAnimation* a = GetAnimation(animation))
    for (const std::string& f : a->frames) out.push_back(GetSprite(f));
  return out;
}

// Points into the map, so it is valid only while the atlas and that entry live.
const AtlasAnimation* Atlas::GetAnimation(std::string_view name) const {
  auto it = animations.find(name);
  return it == animations.end() ? nullptr : &it->second;
}

glm::vec4 Atlas::GetColor(std::string_view name, size_t i) const {
  auto it = colors.find(name);
  if (it == colors.end() || i >= it->second.size()) return glm::vec4(1);
  return it->second[i];
}

}  // namespace rr
