#pragma once
// The interactive UI elements: the name entry field and the slider. They show
// themselves through Text elements (engine/render/Text.h).
#include <functional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/render/Text.h"
#include "engine/ui/Selectable.h"

namespace rr {

// The player's name entry: at most 16 characters, no control characters.
// Typed text arrives through the event system while the field is being edited.
class InputField : public Selectable {
 public:
  static constexpr size_t kMaxLength = 16;
  std::string text;
  bool editing = false;
  size_t caret = 0;          // in characters, 0..length
  Ref<Text> textComponent;   // shows the text as written, with a caret while editing
  Ref<Text> placeholder;     // shown while the text is empty and not being edited

  // Keeps what the field would accept of the given text.
  static std::string Clean(const std::string& utf8);
  static size_t Length(std::string_view utf8);  // in characters

  // Editing at the caret; every result obeys Clean.
  void Insert(std::string_view utf8);
  void Backspace();
  void Delete();
  void MoveCaret(int characters);
  void Home() { caret = 0; }
  void End() { caret = Length(text); }
  // Shows text, caret and placeholder; `time` makes the caret blink.
  void Refresh(float time);

 private:
  std::string shown_;  // Refresh's scratch
};

// A value between minValue and maxValue, dragged by touch or mouse along its
// rectangle and moved by the left and right keys.
class Slider : public Selectable {
 public:
  float minValue = 0;
  float maxValue = 1;
  float value = 0;
  float keyStep = 0.1f;      // of the range, per key press
  Ref<GameObject> handle;    // the knob, placed along the slider's width
  // Clamps to the range; calls onValueChanged when the value changes.
  void SetValue(float v);
  // Sets the value from a place along the slider, 0 its left end, 1 its right end.
  void SetNormalized(float t);
  float normalized() const;
  std::function<void(float)> onValueChanged;
};

}  // namespace rr
