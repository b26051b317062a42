#pragma once
// The background line generator; its lines are its children.
#include "engine/core/Component.h"

namespace rr {

class BackgroundGenerator : public Component {
 public:
  // Restarts the background after the game manager has cleared the lines.
  void Reset();
};

}  // namespace rr
