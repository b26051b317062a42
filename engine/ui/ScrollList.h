#pragma once
// A list taller than its window. The children of `content` are the rows, placed
// by whoever fills the list; drags (touch or mouse) and the Up, Down, PageUp and
// PageDown keys move `content` up and down within the rows' extent, and rows not
// wholly inside the window (the list's UIRect) are hidden, so nothing needs clipping.
#include <glm/glm.hpp>

#include "engine/core/Handle.h"
#include "engine/ui/Selectable.h"

namespace rr {

class ScrollList : public Selectable {
 public:
  Ref<GameObject> content;  // a direct child of the list's object, not rotated
  float rowHeight = 12;     // canvas units: the room a row needs, and one key step

  // How far `content` is moved up from where it rests, in canvas units.
  float scroll() const { return scroll_; }
  float maxScroll() const;
  // The rows a window holds less one, so that a row stays in view across a page.
  float pageHeight() const;
  // Moves by this many canvas units (positive: towards the later rows), within
  // bounds. False when the list was already at that end.
  bool ScrollBy(float units);

  void BeginDrag(glm::vec2 canvasPoint) { dragY_ = canvasPoint.y; }
  void DragTo(glm::vec2 canvasPoint);

  // Each list shown starts at its first row.
  void OnEnable() override;
  void LateUpdate() override;

 private:
  bool Rest();
  float WindowHalfHeight() const;
  void Apply();

  float scroll_ = 0;
  float dragY_ = 0;
  bool rested_ = false;
  glm::vec3 rest_{0};  // content's local position at scroll 0
};

}  // namespace rr
