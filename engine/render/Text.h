#pragma once
// A text element, on the UI canvas or in the world, drawn by the draw list in
// the pixel font. Its only mark-up is "<color=#rrggbb>…</color>"
// (engine/render/Markup.h); any other text shows as written.
#include <string>

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace rr {

class Text : public Component {
 public:
  std::string text;
  glm::vec4 color{1, 1, 1, 1};
  float fontSize = 1;       // scale of the pixel font
  bool richText = true;     // false: colour tags show as written too
  enum class Align { Left, Center, Right } align = Align::Center;
  // A tab moves the text on to this many font pixels from the line's start (a
  // column); past it a tab moves it on by nothing. With 0, a tab is a space.
  float tabStop = 0;
  // A one-font-pixel ring around every glyph, so the text reads over any art.
  bool outline = false;
  glm::vec4 outlineColor{0, 0, 0, 1};
};

}  // namespace rr
