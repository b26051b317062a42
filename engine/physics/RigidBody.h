#pragma once
// A kinematic rigid body. Per-frame code sets a target with MovePosition; the
// physics step moves the body there, so other bodies feel it as motion.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Component.h"
#include "engine/physics/Physics.h"

namespace rr {

class PhysicsSystem;

class RigidBody : public Component {
 public:
  void MovePosition(glm::vec3 target);
  void MoveRotation(glm::quat target);
  glm::vec3 position() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsSystem;
  PhysicsSystem* system_ = nullptr;
  BodyId id_{};
  uint64_t owner_ = 0;  // the physics world's userData for it
  uint32_t syncedVersion_ = 0;
  bool hasTarget_ = false;
  glm::vec3 pendingPosition_{0};
  bool hasRotationTarget_ = false;
  glm::quat pendingRotation_{1, 0, 0, 0};
  bool targeted_ = false;  // listed in the system's targeted_
  bool watching_ = false;  // registered: its transform is watched
};

}  // namespace rr
