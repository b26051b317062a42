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
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class Selectable;
class Panel;
class InputField;
class Slider;
class UIRect;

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
  // The canvas's tree, flattened in hierarchy order and kept until the tree
  // changes (GameObject::treeVersion), so a frame's passes walk short lists.
  struct RectEntry {
    GameObject* object;
    const UIRect* rect;
    int parent;   // the nearest rectangle above, -1: the canvas
    bool hidden;  // under (or on) an inactive object
  };
  struct Gate {  // an object's panel, which shuts its subtree off while not interactable
    const Panel* panel;
    int parent;
  };
  struct Candidate {  // a selectable or panel on a shown, staying object
    Selectable* selectable;
    Panel* panel;
    int gate;
  };
  struct Visual {  // a selectable on a shown object
    Selectable* selectable;
    InputField* field;
    Slider* slider;
    const UIRect* rect;
  };
  void Flatten();
  void Flatten(GameObject& object, int rect, int gate, bool hidden, bool leaving);
  bool Stale() const;

  void Layout(glm::vec2 extent, bool hiddenToo);
  glm::vec2 laidOutExtent_{0};
  void CollectLive();
  bool Takes(const Selectable& s) const;
  bool Takes(const Selectable& s, const glm::quat& fromCanvas) const;
  void Pointer();
  void Keys();
  void UpdateVisuals();
  void DragSlider(Selectable& s, glm::vec2 canvasPoint);
  glm::mat4 CanvasFromObject(const GameObject& object) const;

  std::vector<Selectable*> live_;  // hierarchy order, gathered anew each frame
  std::vector<Panel*> panels_;     // shown panels, hierarchy order
  std::vector<Selectable*> nav_;   // MoveFocus' scratch
  Ref<Selectable> pressed_;
  int pressedFinger_ = -1;
  std::vector<int> fingers_, lastFingers_;

  bool flattened_ = false;
  uint32_t flattenedVersion_ = 0;
  std::vector<RectEntry> rects_;
  std::vector<uint32_t> shownRects_;  // rects_ entries not hidden, in order
  std::vector<glm::vec2> rectSizes_;  // Layout's scratch
  std::vector<Gate> gates_;
  std::vector<uint8_t> gateOpen_;  // CollectLive's scratch
  std::vector<Candidate> candidates_;
  std::vector<Visual> visuals_;
  uint32_t visualsPass_ = 0;
};

}  // namespace rr
