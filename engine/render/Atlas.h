#pragma once
// The sprite sheet: sheet.png plus atlas.json (sprites with pivots, animation
// tables, the bitmap font, named colours). Scene builders take sprites by name:
//   const Atlas& atlas = scene.services.render->SharedAtlas(assetsPath + "/sprites");
//   obj->AddComponent<SpriteRenderer>()->sprite = atlas.GetSprite("ladder_slow");
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/Texture.h"

namespace rr {

class RenderContext;

struct Glyph {
  glm::ivec4 rect{0};  // in the sheet, from its top-left
  int advance = 0;     // pixels to the next glyph's left edge
  bool present = false;
};

struct Font {
  int texture = -1;
  int height = 0;     // pixels of a line
  int baseline = 0;   // rows above the baseline
  int spacing = 1;
  int spaceAdvance = 3;
  std::array<Glyph, 128> ascii{};
  std::map<uint32_t, Glyph> other;  // beyond ASCII, by code point

  const Glyph* Find(uint32_t codePoint) const;
  bool valid() const { return texture >= 0 && height > 0; }
};

struct AtlasAnimation {
  struct Range {
    std::string name;
    int first = 0, last = 0;
    float speed = 1;
    int exit = 0;
    bool highPriority = false;
  };
  std::vector<std::string> frames;  // sprite names
  std::vector<Range> ranges;
  int defaultState = 0;
  float time = 0.05f;
};

class Atlas {
 public:
  // Reads dir/atlas.json and the image it names, registering the image with the
  // render context. Null with `error` set on failure.
  static std::unique_ptr<Atlas> Load(RenderContext& render, const std::string& dir, std::string& error,
                                     float pixelsPerUnit = 20);

  int texture = -1;
  float pixelsPerUnit = 20;
  std::map<std::string, Sprite, std::less<>> sprites;
  std::map<std::string, AtlasAnimation, std::less<>> animations;
  std::map<std::string, std::vector<glm::vec4>, std::less<>> colors;
  std::map<std::string, glm::vec4, std::less<>> palette;
  Font font;

  // An invalid sprite (logged once per name) when the sheet has none of that name.
  Sprite GetSprite(std::string_view name) const;
  bool HasSprite(std::string_view name) const { return sprites.find(name) != sprites.end(); }
  // The frames of an animation as sprites, in order; empty when unknown.
  std::vector<Sprite> GetFrames(std::string_view animation) const;
  const AtlasAnimation* GetAnimation(std::string_view name) const;
  // colors[name][i]; white when missing.
  glm::vec4 GetColor(std::string_view name, size_t i = 0) const;
};

// "#rrggbb" or "#rrggbbaa" to a colour; false for anything else.
bool ParseHexColor(std::string_view text, glm::vec4& out);

}  // namespace rr
