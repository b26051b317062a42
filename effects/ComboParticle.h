#pragma once
#include "engine/core/Component.h"

namespace rr {

// Combo burst on the character; level 0 emits nothing.
class ComboParticle : public Component {
 public:
  void Emit(float /*level*/) {}
};

}  // namespace rr
