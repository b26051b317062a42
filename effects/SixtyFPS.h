#pragma once
// Asks the application for 60 frames per second.
#include "engine/core/Component.h"

namespace rr {

class SixtyFPS : public Component {
 public:
  void Start() override;
};

}  // namespace rr
