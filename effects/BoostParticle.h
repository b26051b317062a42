#pragma once
#include "engine/core/Component.h"

namespace rr {

// Boost trail behind the character.
class BoostParticle : public Component {
 public:
  void Emit() {}
  void Stop() {}
};

}  // namespace rr
