#pragma once
// Connects the scene to the physics world: bodies and box colliders as
// components, the physics step after each round of fixed steps' component work,
// contact-begin notifications to both objects, and ray casts.
#include <optional>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/physics/Physics.h"

namespace rr {

class RigidBody;
class BoxCollider;

struct RaycastHit {
  BoxCollider* collider = nullptr;
  GameObject* object = nullptr;  // the collider's object
  RigidBody* body = nullptr;     // null for a static collider
  glm::vec3 point{0};
  float distance = 0;
};

class PhysicsSystem : public SceneSystem {
 public:
  PhysicsWorld world;

  void AfterFixedStep(Scene& scene) override;
  void BeforeDestroy(GameObject&) override {}

  std::optional<RaycastHit> Raycast(glm::vec3 origin, glm::vec3 direction, LayerMask mask,
                                    float maxDistance = std::numeric_limits<float>::infinity());

  int NameToLayer(std::string_view name) const { return world.NameToLayer(name); }
  void IgnoreLayerCollision(int a, int b, bool ignore = true) { world.IgnoreLayerCollision(a, b, ignore); }

  // Brings the world up to date with the scene: new components, teleports, layers.
  void Sync();

  // Called by the components.
  void Register(RigidBody* body);
  void Unregister(RigidBody* body);
  void Register(BoxCollider* collider);
  void Unregister(BoxCollider* collider);

 private:
  void Dispatch(const ContactPair& pair);
  std::vector<RigidBody*> bodies_;
  std::vector<BoxCollider*> colliders_;
  std::vector<RigidBody*> newBodies_;
  std::vector<BoxCollider*> newColliders_;
};

}  // namespace rr
