#pragma once
// A falling brick: drops at its own speed, breaks on the climber (leaving its
// break effect) and is gone below the view.
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Scene.h"

namespace rr {

class RigidBody;

class Brick : public Component {
 public:
  float minVel = -4;  // negative: down
  float maxVel = -2;
  TemplateRef brickBreak;

  void Start() override;
  void Update() override;
  void OnContact(const Contact& c) override;

  glm::vec3 velocity() const { return vel; }

 private:
  glm::vec3 vel{0};
  RigidBody* rb = nullptr;
};

}  // namespace rr
