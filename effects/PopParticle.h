#pragma once
// A flash that grows and fades away, then removes its object: the pop of a
// picked-up coin. With reduced motion it only fades.
#include "engine/core/Component.h"

namespace rr {

class PopParticle : public Component {
 public:
  float life = 0.15f;      // seconds
  float startScale = 0.5f;
  float endScale = 1.5f;

  void Start() override;
  void Update() override;

 private:
  float age_ = 0;
  float alpha_ = 1;  // the sprite's own opacity
};

}  // namespace rr
