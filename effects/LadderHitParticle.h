#pragma once
#include "engine/core/Component.h"

namespace rr {

// Burst where the character meets a ladder.
class LadderHitParticle : public Component {
 public:
  void Emit() {}
};

}  // namespace rr
