/*
 * Scrolls a list by moving its content object and switching rows on and off. ScrollBy, DragTo and
 * the per-frame LateUpdate clamp the offset to maxScroll, then Apply places the content and
 * decides which rows are active. Offsets count from the position Rest records once, so the content
 * must stand unscrolled at that moment.
 */
#include "engine/ui/ScrollList.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/GameObject.h"
#include "engine/ui/UIRect.h"

namespace rr {

bool ScrollList::Rest() {
  GameObject* c = content.Get();
  if (!c) return false;
  if (!rested_) {
    rest_ = c->transform().localPosition();
    rested_ = true;
  }
  return true;
}

float ScrollList::WindowHalfHeight() const {
  const UIRect* r = gameObject().GetComponent<UIRect>();
  return r ? r->size.y * 0.5f : 0.0f;
}

float ScrollList::maxScroll() const {
  const GameObject* c = content.Get();
  if (!c || !rested_) return 0;
  const float sy = c->transform().localScale().y;
  float lowest = std::numeric_limits<float>::max();
  for (const GameObject* row : c->children()) {
    if (!row->destroyPending()) lowest = std::min(lowest, row->transform().localPosition().y * sy);
  }
  if (lowest == std::numeric_limits<float>::max()) return 0;
  // Far enough that the lowest row sits wholly inside the window's bottom edge.
  const float need = -WindowHalfHeight() + rowHeight * 0.5f - (rest_.y + lowest);
  // With a half height of 50, a rowHeight of 12, rest at 44 and the lowest row at -132, need is
  // -50 + 6 + 88 = 44.
  return std::max(0.0f, std::ceil(need));
}

float ScrollList::pageHeight() const {
  if (rowHeight <= 0) return 2 * WindowHalfHeight();
  // Whole rows, one fewer than the window holds.
  const float rowsShown = std::floor((2 * WindowHalfHeight() - rowHeight) / rowHeight + 0.001f) + 1;
  // A window of 100 with rows of 12 holds 8, so a page is 7 rows or 84 units.
  return std::max(1.0f, rowsShown - 1) * rowHeight;
}

bool ScrollList::ScrollBy(float units) {
  if (!Rest()) return false;
  const float before = scroll_;
  scroll_ = std::clamp(scroll_ + units, 0.0f, maxScroll());
  Apply();
  return scroll_ != before;
}

void ScrollList::DragTo(glm::vec2 p) {
  ScrollBy(p.y - dragY_);
  dragY_ = p.y;
}

void ScrollList::OnEnable() {
  scroll_ = 0;
  // Before Rest has run, rest_ is still zero and Apply would move the content there.
  if (rested_) Apply();
}

void ScrollList::LateUpdate() {
  if (!Rest()) return;
  // Rows come and go with new lists: keep the bounds and the visibility current.
  scroll_ = std::clamp(scroll_, 0.0f, maxScroll());
  Apply();
}

void ScrollList::Apply() {
  GameObject* c = content.Get();
  if (!c) return;
  // Whole canvas units keep the pixel font crisp.
  const glm::vec3 at = rest_ + glm::vec3(0, std::round(scroll_), 0);
  if (c->transform().localPosition() != at) c->transform().SetLocalPosition(at);
  const float half = WindowHalfHeight(), sy = c->transform().localScale().y;
  // The extra 0.01 keeps a row that exactly touches the edge visible despite rounding.
  const float room = half - rowHeight * 0.5f + 0.01f;
  for (GameObject* row : c->children()) {
    const float y = at.y + row->transform().localPosition().y * sy;
    const bool inside = std::abs(y) <= room;
    if (row->activeSelf() != inside) row->SetActive(inside);
  }
}

}  // namespace rr
