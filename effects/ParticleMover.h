#pragma once
// The body of every short-lived effect: drifts at a set velocity, may fall, shrinks
// at a set rate and removes its object once its life has run out.
#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace rr {

class Transform;

class ParticleMover : public Component {
 public:
  // Downward pull when useGravity is set, units per second per second.
  static constexpr float kGravity = 20.0f;

  glm::vec3 speed{0};     // world units per second
  float scaleSpeed = 0;   // taken off each axis of the local scale per second
  float life = 0;         // seconds left
  bool useGravity = false;

  void SetSpeed(glm::vec3 s) { speed = s; }
  void SetLife(float l) { life = l; }

  void Start() override;
  void Update() override;
  void OnContact(const Contact& c) override;

 protected:
  // The particle's kinematic body: our engine has no 2D physics, so the object is
  // moved directly in the plane of the view.
  Transform* rb = nullptr;
};

}  // namespace rr
