#pragma once
// Something on a canvas that takes focus and presses: buttons, the name field,
// the slider. The event system (engine/ui/EventSystem.h) drives them from
// touches and keys; their look follows `onState`.
#include <cstdint>
#include <functional>

#include "engine/core/Component.h"

namespace rr {

class Selectable : public Component {
 public:
  enum class State { Normal, Focused, Pressed, Disabled };

  bool interactable = true;
  bool navigable = true;  // reachable with the arrow keys and Tab
  // Called when the shown state changes (sprite swap, tint).
  std::function<void(State)> onState;

  State shownState() const { return shown_; }
  void ShowState(State s);

 private:
  friend class EventSystem;
  State shown_ = State::Normal;
  bool shownOnce_ = false;
  // The event system's visual pass that last showed it: a pass started again
  // after a tree change skips what it has shown.
  const void* visualsBy_ = nullptr;
  uint32_t visualsPass_ = 0;
};

class Button : public Selectable {
 public:
  std::function<void()> onClick;
  void Press() {
    if (onClick) onClick();
  }
};

// A screen: its Escape action and where the keyboard focus starts.
class Panel : public Component {
 public:
  std::function<void()> onBack;
  Ref<Selectable> firstSelected;
  // Off while the panel comes or goes without turning (a fade): nothing on it
  // takes input, as nothing on a turned panel does.
  bool interactable = true;
};

}  // namespace rr
