#pragma once
#include "engine/core/Component.h"

namespace rr {

// Burst when a ghost follower dies.
class FollowerDeathParticle : public Component {
 public:
  void Emit() {}
};

}  // namespace rr
