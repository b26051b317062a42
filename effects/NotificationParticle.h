#pragma once
// An object that removes itself after a set time.
#include "engine/core/Component.h"

namespace rr {

class NotificationParticle : public Component {
 public:
  float life = 0;  // seconds left

  void Update() override;
};

}  // namespace rr
