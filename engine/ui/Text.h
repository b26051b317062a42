#pragma once
// A text element, on the UI canvas or in the world. Its only mark-up is
// "<color=#rrggbb>…</color>"; any other text shows as written.
#include <functional>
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
};

// The player's name entry: at most 16 characters, no control characters.
class InputField : public Component {
 public:
  static constexpr size_t kMaxLength = 16;
  std::string text;
  bool focused = false;
  // Keeps what the field would accept of the given text.
  static std::string Clean(const std::string& utf8);
};

// A value between minValue and maxValue, dragged or moved by keys.
class Slider : public Component {
 public:
  float minValue = 0;
  float maxValue = 1;
  float value = 0;
  // Clamps to the range; calls onValueChanged when the value changes.
  void SetValue(float v);
  std::function<void(float)> onValueChanged;
};

}  // namespace rr
