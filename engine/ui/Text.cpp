#include "engine/ui/Text.h"

#include <algorithm>

#include "engine/core/GameObject.h"

namespace rr {
namespace {

// Bytes of the UTF-8 sequence starting with c; 0 for a byte that cannot start one.
size_t SequenceLength(unsigned char c) {
  return c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
}

// Byte offset of the character at index `chars` (the end when beyond it).
size_t ByteOffset(std::string_view s, size_t chars) {
  size_t i = 0;
  for (size_t n = 0; n < chars && i < s.size(); ++n) i += std::max<size_t>(1, SequenceLength(static_cast<unsigned char>(s[i])));
  return std::min(i, s.size());
}

}  // namespace

std::string InputField::Clean(const std::string& utf8) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size() && chars < kMaxLength;) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const size_t len = SequenceLength(c);
    if (len == 0 || i + len > utf8.size()) break;  // malformed: stop here
    bool ok = true;
    for (size_t k = 1; k < len; ++k) ok &= (static_cast<unsigned char>(utf8[i + k]) >> 6) == 0x2;
    if (!ok) break;
    if (!(len == 1 && (c < 0x20 || c == 0x7F))) {
      out.append(utf8, i, len);
      ++chars;
    }
    i += len;
  }
  return out;
}

size_t InputField::Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++n) i += std::max<size_t>(1, SequenceLength(static_cast<unsigned char>(utf8[i])));
  return n;
}

void InputField::Insert(std::string_view utf8) {
  text = Clean(text);
  caret = std::min(caret, Length(text));
  const std::string add = Clean(std::string(utf8));
  const size_t room = kMaxLength - Length(text);
  const std::string fit = add.substr(0, ByteOffset(add, room));
  if (fit.empty()) return;
  text.insert(ByteOffset(text, caret), fit);
  caret += Length(fit);
}

void InputField::Backspace() {
  caret = std::min(caret, Length(text));
  if (caret == 0) return;
  const size_t from = ByteOffset(text, caret - 1), to = ByteOffset(text, caret);
  text.erase(from, to - from);
  --caret;
}

void InputField::Delete() {
  caret = std::min(caret, Length(text));
  if (caret >= Length(text)) return;
  const size_t from = ByteOffset(text, caret), to = ByteOffset(text, caret + 1);
  text.erase(from, to - from);
}

void InputField::MoveCaret(int characters) {
  const long long n = static_cast<long long>(std::min(caret, Length(text))) + characters;
  caret = static_cast<size_t>(std::clamp<long long>(n, 0, static_cast<long long>(Length(text))));
}

void InputField::Refresh(float time) {
  caret = std::min(caret, Length(text));
  if (Text* t = textComponent.Get()) {
    t->richText = false;  // a name is shown exactly as typed
    // Built in a kept string and copied into the text's own room: no allocation once warm.
    std::string& shown = shown_;
    shown.assign(text);
    if (editing) {
      // Blinks twice a second; the caret cell keeps its width so the text does not jump.
      const bool on = static_cast<int>(time * 4.0f) % 2 == 0;
      shown.insert(ByteOffset(shown, caret), on ? "_" : " ");
    }
    if (t->text != shown) t->text = shown;
  }
  if (Text* p = placeholder.Get()) p->gameObject().SetActive(text.empty() && !editing);
}

void Slider::SetValue(float v) {
  const float clamped = std::clamp(v, minValue, maxValue);
  if (clamped == value) return;
  value = clamped;
  if (onValueChanged) onValueChanged(value);
}

void Slider::SetNormalized(float t) { SetValue(minValue + std::clamp(t, 0.0f, 1.0f) * (maxValue - minValue)); }

float Slider::normalized() const {
  return maxValue > minValue ? std::clamp((value - minValue) / (maxValue - minValue), 0.0f, 1.0f) : 0.0f;
}

}  // namespace rr
