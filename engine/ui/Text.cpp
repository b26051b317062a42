#include "engine/ui/Text.h"

#include <algorithm>

namespace rr {

std::string InputField::Clean(const std::string& utf8) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size() && chars < kMaxLength;) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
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

void Slider::SetValue(float v) {
  const float clamped = std::clamp(v, minValue, maxValue);
  if (clamped == value) return;
  value = clamped;
  if (onValueChanged) onValueChanged(value);
}

}  // namespace rr
