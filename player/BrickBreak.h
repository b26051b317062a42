#pragma once
// The break effect of a brick: removes its object once its particles are done.
#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class ParticleEffect;

class BrickBreak : public Component {
 public:
  void Start() override;
  void Update() override;

 private:
  Ref<ParticleEffect> parts;
};

}  // namespace rr
