#pragma once
// A box collider on the object's layer. On an object under a RigidBody it moves
// with that body; otherwise it is static and follows its transform.
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/physics/Physics.h"

namespace rr {

class PhysicsSystem;
class RigidBody;

class BoxCollider : public Component {
 public:
  glm::vec3 center{0};
  glm::vec3 size{1};
  bool isTrigger = false;

  void SetTrigger(bool trigger);
  void SetBox(glm::vec3 newCenter, glm::vec3 newSize);
  RigidBody* attachedBody() const { return body_; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsSystem;
  PhysicsSystem* system_ = nullptr;
  RigidBody* body_ = nullptr;
  ColliderId id_{};
  uint64_t owner_ = 0;  // the physics world's userData for it
  uint32_t syncedVersion_ = 0;
  int syncedLayer_ = 0;
  bool watching_ = false;  // registered: its transform is watched
  bool listed_ = false;    // in the system's synced colliders
};

}  // namespace rr
