/*
 * Splits text with colour tags into runs of one colour. ParseMarkup steps through the bytes and
 * asks MarkupTagAt at each position: a non-zero length is a tag to skip, already applied to the
 * state, and zero means the byte is visible text. The state is a stack of colours, so closing an
 * inner tag brings back the outer colour.
 */
#include "engine/render/Markup.h"

namespace rr {
namespace {

constexpr std::string_view kClose = "</color>";
constexpr std::string_view kOpen = "<color=#";
constexpr size_t kOpenLength = 8 + 6 + 1;  // "<color=#" rrggbb ">"

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool OpenerAt(std::string_view s, size_t i, glm::vec4* color) {
  if (s.size() - i < kOpenLength || s.substr(i, kOpen.size()) != kOpen || s[i + kOpenLength - 1] != '>') return false;
  glm::vec4 c;
  // Starts at the '#', the last character of kOpen, because ParseMarkupColor expects it in front
  // of the six digits.
  if (!ParseMarkupColor(s.substr(i + kOpen.size() - 1, 7), c)) return false;
  if (color) *color = c;
  return true;
}

bool CloserAt(std::string_view s, size_t i) { return s.substr(i, kClose.size()) == kClose; }

// Whether the opener ending at `from` has its own closer further on.
bool Paired(std::string_view s, size_t from) {
  // Nested openers must be closed first. In "<color=#ff0000>a<color=#00ff00>b</color>" the outer
  // opener goes 1, 2, 1 and reaches the end unpaired, while the inner one reaches 0 and counts.
  int depth = 1;
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] != '<') continue;
    if (OpenerAt(s, i, nullptr)) {
      ++depth;
      i += kOpenLength - 1;
    } else if (CloserAt(s, i)) {
      if (--depth == 0) return true;
      i += kClose.size() - 1;
    }
  }
  return false;
}

}  // namespace

bool ParseMarkupColor(std::string_view hex, glm::vec4& out) {
  if (hex.size() != 7 || hex[0] != '#') return false;
  float ch[3];
  for (int k = 0; k < 3; ++k) {
    const int hi = Hex(hex[1 + 2 * k]), lo = Hex(hex[2 + 2 * k]);
    if (hi < 0 || lo < 0) return false;
    // "#ff8000" gives 255, 128 and 0, so about (1, 0.502, 0).
    ch[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  out = glm::vec4(ch[0], ch[1], ch[2], 1.0f);
  return true;
}

size_t MarkupTagAt(std::string_view s, size_t i, MarkupState& state) {
  if (i >= s.size() || s[i] != '<') return 0;
  if (CloserAt(s, i)) {
    if (state.depth == 0) return 0;
    --state.depth;
    return kClose.size();
  }
  glm::vec4 c;
  // Paired comes last because it may scan the rest of the text. The state stays untouched unless
  // all three checks pass.
  if (state.depth >= MarkupState::kMaxDepth || !OpenerAt(s, i, &c) || !Paired(s, i + kOpenLength)) return 0;
  state.stack[state.depth++] = c;
  return kOpenLength;
}

std::vector<MarkupRun> ParseMarkup(std::string_view s) {
  std::vector<MarkupRun> runs;
  MarkupState st;
  for (size_t i = 0; i < s.size();) {
    if (const size_t n = MarkupTagAt(s, i, st)) {
      i += n;
      continue;
    }
    const bool colored = st.colored();
    const glm::vec4 color = st.color();
    // The flag is compared as well as the colour, so text tagged #ffffff stays apart from untagged
    // text, whose colour is also white.
    if (runs.empty() || runs.back().colored != colored || runs.back().color != color) {
      runs.push_back(MarkupRun{{}, colored, color});
    }
    runs.back().text += s[i++];
  }
  return runs;
}

std::string VisibleText(std::string_view s) {
  std::string out;
  for (const MarkupRun& r : ParseMarkup(s)) out += r.text;
  return out;
}

}  // namespace rr
