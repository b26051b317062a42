#pragma once
// A kinematic rigid body. Per-frame code sets a target with MovePosition; the
// physics step moves the body there, so other bodies feel it as motion.
#include <cstdint>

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
  // A body in the world takes its targets at once; the last ones are kept, with the
  // sync they fall before, since a teleport in that sync must not cancel them. Without
  // a body in the world they wait here (has*Target_) for the sync that makes one.
  glm::vec3 pendingPosition_{0};
  glm::quat pendingRotation_{1, 0, 0, 0};
  uint64_t positionSync_ = 0;
  uint64_t rotationSync_ = 0;
  bool hasTarget_ = false;
  bool hasRotationTarget_ = false;
  bool watching_ = false;  // registered: its transform is watched
};

}  // namespace rr
