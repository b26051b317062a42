#pragma once
// A coin: travels with its ladder's speed, spins, and pays its value to the game
// manager when the player's character touches it.
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Scene.h"

namespace rr {

class RigidBody;

class Coin : public Component {
 public:
  float vely = 0;
  float spinSpeed = 180;  // degrees per second about the vertical axis
  int value = 0;
  TemplateRef note;

  void Start() override;
  void Update() override;
  void OnContact(const Contact& c) override;

 private:
  glm::vec3 vel{0};
  RigidBody* rb = nullptr;
};

}  // namespace rr
