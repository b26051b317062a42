#pragma once
// The colour mark-up of UI text: "<color=#rrggbb>…</color>". A tag counts only
// when it is well formed and paired; anything else (a lone "</color>", an
// unclosed opener, other tags, angle brackets in a player's name) shows as
// written. Renderers walk a text with MarkupTagAt, so what they draw and what
// the game measures agree.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace rr {

struct MarkupState {
  static constexpr int kMaxDepth = 8;  // deeper openers show as written
  glm::vec4 stack[kMaxDepth]{};
  int depth = 0;
  bool colored() const { return depth > 0; }
  glm::vec4 color() const { return depth > 0 ? stack[depth - 1] : glm::vec4(1); }
};

// If s[i] begins a colour tag that counts as mark-up, applies it to state and
// returns its length in bytes; otherwise 0 (s[i] shows as written). No allocation.
size_t MarkupTagAt(std::string_view s, size_t i, MarkupState& state);

// "#rrggbb" (exactly six hex digits) to an opaque colour.
bool ParseMarkupColor(std::string_view hex, glm::vec4& out);

// A stretch of visible text in one colour.
struct MarkupRun {
  std::string text;
  bool colored = false;
  glm::vec4 color{1};
};
std::vector<MarkupRun> ParseMarkup(std::string_view s);
// The text as it shows, without its mark-up.
std::string VisibleText(std::string_view s);

}  // namespace rr
