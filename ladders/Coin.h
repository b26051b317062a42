#pragma once
// A coin: travels with its ladder's speed, spins, and pays its value to the game
// manager when the player's character touches it.
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Scene.h"

namespace rr {

class RigidBody;

// Editor values (scene data "Coin"); the defaults are the shipped data's.
struct CoinValues {
  float spinSpeed = 180;  // degrees per second about the vertical axis
  template <class F>
  void Fields(F&& f) {
    f("spinSpeed", spinSpeed);
  }
};

class Coin : public Component, public CoinValues {
 public:
  float vely = 0;
  int value = 0;
  TemplateRef note;
  TemplateRef pop;  // the flash where it was picked up; none: no flash

  void Start() override;
  void Update() override;
  void OnContact(const Contact& c) override;

 private:
  glm::vec3 vel{0};
  RigidBody* rb = nullptr;
};

}  // namespace rr
