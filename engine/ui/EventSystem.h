#pragma once
// Drives the selectables below its object (the canvas): lays out anchored
// rectangles, hit-tests touches (the mouse arrives as touch 0) against their
// canvas rectangles, moves the keyboard focus (arrows, Tab), presses (Enter,
// Space), edits the focused name field, drags and steps sliders, and sends
// Escape to the topmost panel. Needs no drawing, so headless runs press
// buttons exactly as a window does.
#include <functional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class Selectable;
class Panel;

class EventSystem : public Component {
 public:
  static inline EventSystem* current = nullptr;

  // Extent of the canvas in canvas units for the current screen; the screen's
  // pixel size when unset (a canvas drawn one unit per pixel).
  std::function<glm::vec2()> canvasSize;
  // Screen pixels per canvas unit, around the screen's centre, when the canvas
  // does not fill the screen (a letterboxed image); unset or 0: the canvas
  // extent spans the screen.
  std::function<float()> screenPixelsPerUnit;
  Ref<Selectable> focused;
  // The focus shows once a key has moved or pressed it, until the next touch.
  bool keyboardMode = false;
  // A name field is being edited: platforms with on-screen keyboards show theirs.
  bool wantsTextInput = false;

  // A scene torn down as a whole sends no OnDestroy: `current` must not outlive it.
  ~EventSystem() override;
  void Awake() override;
  void OnDestroy() override;
  void Update() override;

  glm::vec2 CanvasExtent() const;
  // A screen pixel (origin bottom-left) in canvas units (origin at the centre).
  glm::vec2 ScreenToCanvas(glm::vec2 pixels) const;
  glm::vec2 CanvasToScreen(glm::vec2 canvas) const;
  // Where an element's centre is on the canvas, in canvas units.
  glm::vec2 CanvasPosition(const GameObject& object) const;
  // The topmost selectable that takes input at this canvas point, or null.
  Selectable* HitTest(glm::vec2 canvasPoint);
  // A touch that began on a selectable is still held.
  bool pointerOnUI() const { return pressedFinger_ >= 0; }

  void SetFocus(Selectable* s);
  void MoveFocus(int step);
  // What Enter does to the focused element.
  void Submit();
  // What Escape does: the topmost shown panel's back action.
  void Back();

 private:
  void Layout(GameObject& object, glm::vec2 parentSize, bool hiddenToo);
  glm::vec2 laidOutExtent_{0};
  void CollectLive();
  void CollectLive(GameObject& object);
  bool Takes(const Selectable& s) const;
  void Pointer();
  void Keys();
  void UpdateVisuals();
  void DragSlider(Selectable& s, glm::vec2 canvasPoint);
  glm::mat4 CanvasFromObject(const GameObject& object) const;

  std::vector<Selectable*> live_;  // hierarchy order, rebuilt each frame
  std::vector<Panel*> panels_;     // shown panels, hierarchy order
  Ref<Selectable> pressed_;
  int pressedFinger_ = -1;
  std::vector<int> fingers_, lastFingers_;
  std::vector<GameObject*> visualStack_;  // UpdateVisuals' walk, kept for its capacity
};

}  // namespace rr
