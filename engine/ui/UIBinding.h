#pragma once
// Keeps a piece of UI in step with game state each frame (a toggle's picture,
// a prompt's visibility): the screen builder supplies what to refresh.
#include <functional>

#include "engine/core/Component.h"

namespace rr {

class UIBinding : public Component {
 public:
  std::function<void()> refresh;
  void LateUpdate() override {
    if (refresh) refresh();
  }
};

}  // namespace rr
