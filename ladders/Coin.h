#pragma once
// A coin: travels with its ladder's speed, spins, and pays its value to the game
// manager when the player's character touches it.
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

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

// Coins start square and turn by the same angle each frame, so they all walk one
// sequence of rotations: each turn is worked out (Euler angles and back) once and
// shared by every coin of a template. A coin whose rotation or step differs from
// the sequence's works its turns out itself from then on.
class CoinSpin {
 public:
  static constexpr size_t kOff = static_cast<size_t>(-1);
  static constexpr size_t kMaxSteps = 4096;  // about a minute of one coin's life
  CoinSpin() { steps_.reserve(kMaxSteps); }
  // The rotation after turning `from` by `degrees` about the vertical axis; `at`
  // is the coin's place in the sequence (0 for a new coin).
  glm::quat Turn(glm::quat from, float degrees, size_t& at) {
    if (at < steps_.size()) {
      const Step& s = steps_[at];
      // Bit for bit: a -0 turns out other angles than a +0.
      if (std::memcmp(&s.from, &from, sizeof from) == 0 && std::memcmp(&s.degrees, &degrees, sizeof degrees) == 0) {
        ++at;
        return s.to;
      }
    }
    return Extend(from, degrees, at);
  }
  // The turn itself.
  static glm::quat Compute(glm::quat from, float degrees);

 private:
  struct Step {
    glm::quat from;
    float degrees;
    glm::quat to;
  };
  // A turn off the sequence so far: the next step when at its end, else worked out alone.
  glm::quat Extend(glm::quat from, float degrees, size_t& at);
  std::vector<Step> steps_;
};

class Coin : public Component, public CoinValues {
 public:
  float vely = 0;
  int value = 0;
  TemplateRef note;
  TemplateRef pop;  // the flash where it was picked up; none: no flash
  std::shared_ptr<CoinSpin> spin;  // shared by a template's coins; none: each turn worked out

  void Start() override;
  void Update() override;
  void OnContact(const Contact& c) override;

 private:
  glm::vec3 vel{0};
  RigidBody* rb = nullptr;
  size_t spinAt_ = 0;
};

}  // namespace rr
