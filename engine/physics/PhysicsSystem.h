#pragma once
// Connects the scene to the physics world: bodies and box colliders as
// components, the physics step after each round of fixed steps' component work,
// contact-begin notifications to both objects, and ray casts.
#include <optional>
#include <vector>

#include "engine/core/Handle.h"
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

  PhysicsSystem();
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
  friend class RigidBody;  // reads syncs_ when given a target
  void Dispatch(const ContactPair& pair);
  void Watch(Transform& t);
  void Unwatch(Transform& t);
  void Teleport(Transform& t);
  std::vector<RigidBody*> bodies_;
  std::vector<BoxCollider*> colliders_;
  std::vector<RigidBody*> newBodies_;
  std::vector<BoxCollider*> newColliders_;
  // Transforms of bodies and colliders that changed since the last sync: a sync looks
  // at these only.
  std::vector<Transform*> changed_;
  uint64_t syncs_ = 1;  // the number of the next sync
  // Layers are plain fields: each collider's is compared on every sync, from here. By
  // colliders_ index, in separate lists for a tight loop.
  std::vector<const int*> layerFields_;
  std::vector<int> syncedLayers_;
  void SyncLayers();
  std::vector<ContactPair> dispatching_;

  // What the physics world's userData names: an entry here (1-based), checked
  // on the way back, so a contact or a hit never hands out a removed component.
  template <class T>
  struct Owners {
    std::vector<Ref<T>> refs;
    std::vector<uint64_t> free;
    uint64_t Add(T* p) {
      if (!free.empty()) {
        const uint64_t i = free.back();
        free.pop_back();
        refs[i - 1] = p;
        return i;
      }
      refs.emplace_back(p);
      return refs.size();
    }
    void Remove(uint64_t i) {
      if (i == 0 || i > refs.size()) return;
      refs[i - 1] = nullptr;
      free.push_back(i);
    }
    T* Get(uint64_t i) const { return i == 0 || i > refs.size() ? nullptr : refs[i - 1].Get(); }
  };
  Owners<RigidBody> bodyOwners_;
  Owners<BoxCollider> colliderOwners_;
};

}  // namespace rr
