/*
 * Keeps the physics world and the scene in step, in both directions. Components queue themselves
 * when enabled, and the next Sync creates their world objects, passes on transforms set by scene
 * code and compares layers. AfterFixedStep syncs, steps the world, writes moved bodies back to
 * their transforms and then reports contacts, while Raycast syncs before it asks the world. The
 * lists colliders_, layerFields_ and syncedLayers_ share one index and must change together. The
 * number syncs_ tells a target given since the last sync from an older one.
 */
#include "engine/physics/PhysicsSystem.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/RigidBody.h"

namespace rr {
namespace {

// Keeps the order of the remaining entries and does nothing when the pointer is absent, so the
// Unregister methods can call it without knowing which list holds the component.
template <class T>
void Erase(std::vector<T*>& v, T* p) {
  v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

// The collider object's pose relative to its body's object.
void RelativePose(const GameObject& object, const GameObject& bodyObject, glm::vec3& pos, glm::quat& rot,
                  glm::vec3& scale) {
  // On the body's own object there is no offset, but the scale must survive: the division below
  // would turn a scale of 2 into 2 / 2 = 1.
  if (&object == &bodyObject) {
    pos = glm::vec3(0);
    rot = glm::quat(1, 0, 0, 0);
    scale = object.transform().localScale();
    return;
  }
  // The fourth column of the relative matrix is the offset in the body's space: with an unrotated,
  // unscaled body at x = 5 and a collider at x = 7 it is 2. The inverse and the division both need
  // a body scale with no zero in it.
  const glm::mat4 rel = glm::inverse(bodyObject.transform().localToWorld()) * object.transform().localToWorld();
  pos = glm::vec3(rel[3]);
  rot = glm::inverse(bodyObject.transform().rotation()) * object.transform().rotation();
  scale = object.transform().lossyScale() / bodyObject.transform().lossyScale();
}

}  // namespace

PhysicsSystem::PhysicsSystem() {
  // Room for a busy field from the start: spawns and removals in a long run allocate nothing.
  constexpr size_t kRoom = 1024;
  bodies_.reserve(kRoom);
  colliders_.reserve(kRoom);
  newBodies_.reserve(kRoom);
  newColliders_.reserve(kRoom);
  changed_.reserve(kRoom);
  layerFields_.reserve(kRoom);
  syncedLayers_.reserve(kRoom);
  dispatching_.reserve(kRoom);
  bodyOwners_.refs.reserve(kRoom);
  bodyOwners_.free.reserve(kRoom);
  colliderOwners_.refs.reserve(kRoom);
  colliderOwners_.free.reserve(kRoom);
}

void PhysicsSystem::Watch(Transform& t) { t.Watch(&changed_); }

// A body and a collider on one object watch the same transform, so it can still be watched after
// one of them leaves, and its entry in changed_ must then stay for the other. The entry goes only
// with the last watcher, so that Sync doesn't visit a transform nobody here follows.
void PhysicsSystem::Unwatch(Transform& t) {
  t.Unwatch();
  if (!t.watched() && t.listed()) {
    Erase(changed_, &t);
    t.Seen();
  }
}

// Only queues the body: id_ stays empty until the next Sync creates it in the world. The watching_
// flag pairs one Watch with one Unwatch, however often the body is registered.
void PhysicsSystem::Register(RigidBody* body) {
  body->system_ = this;
  newBodies_.push_back(body);
  if (!body->watching_) {
    body->watching_ = true;
    Watch(body->transform());
  }
}

void PhysicsSystem::Unregister(RigidBody* body) {
  Erase(newBodies_, body);
  Erase(bodies_, body);
  // Targets no sync has passed yet wait for the body's return, as if never sent.
  if (body->id_) {
    if (body->positionSync_ == syncs_) body->hasTarget_ = true;
    if (body->rotationSync_ == syncs_) body->hasRotationTarget_ = true;
  }
  if (body->watching_) {
    body->watching_ = false;
    Unwatch(body->transform());
  }
  // A body still in the queue has no id and owner number 0, which Remove ignores, so it leaves by
  // the same path as one in the world.
  if (body->id_) world.DestroyBody(body->id_);
  body->id_ = {};
  bodyOwners_.Remove(body->owner_);
  body->owner_ = 0;
  // Colliders riding this body become free again; they re-register on the next sync.
  // One pass, in order, closes up the synced lists behind them.
  const size_t n = colliders_.size();
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    BoxCollider* c = colliders_[i];
    // Freed colliders keep their watch on the transform and go back to the queue, where Sync looks
    // for a parent body afresh. If such a collider is disabled first, its own Unregister takes it
    // out of the queue.
    if (c->body_ == body) {
      if (c->id_) world.DestroyCollider(c->id_);
      c->id_ = {};
      c->body_ = nullptr;
      colliderOwners_.Remove(c->owner_);
      c->owner_ = 0;
      newColliders_.push_back(c);
    }
    if (!c->id_) {
      c->listed_ = false;
      continue;
    }
    // Survivors slide down over the gaps in all three lists at once. With colliders A, B, C and B
    // riding the body, A stays at 0, C moves from 2 to 1, and kept ends at 2.
    colliders_[kept] = c;
    layerFields_[kept] = layerFields_[i];
    syncedLayers_[kept] = syncedLayers_[i];
    ++kept;
  }
  colliders_.resize(kept);
  layerFields_.resize(kept);
  syncedLayers_.resize(kept);
}

// The box is described only when Sync creates it, so a centre, size, trigger flag or layer set
// before then is still picked up.
void PhysicsSystem::Register(BoxCollider* collider) {
  collider->system_ = this;
  newColliders_.push_back(collider);
  if (!collider->watching_) {
    collider->watching_ = true;
    Watch(collider->transform());
  }
}

void PhysicsSystem::Unregister(BoxCollider* collider) {
  Erase(newColliders_, collider);
  if (collider->listed_) {
    collider->listed_ = false;
    const auto at = std::find(colliders_.begin(), colliders_.end(), collider);
    if (at != colliders_.end()) {
      // The index is taken before the erase, which invalidates the iterator, and then removes the
      // matching entry from both layer lists.
      const auto i = at - colliders_.begin();
      colliders_.erase(at);
      layerFields_.erase(layerFields_.begin() + i);
      syncedLayers_.erase(syncedLayers_.begin() + i);
    }
  }
  if (collider->watching_) {
    collider->watching_ = false;
    Unwatch(collider->transform());
  }
  if (collider->id_) world.DestroyCollider(collider->id_);
  collider->id_ = {};
  collider->body_ = nullptr;
  // With its entry emptied, the number resolves to null until Add reuses it, so Dispatch drops a
  // contact that still names this collider.
  colliderOwners_.Remove(collider->owner_);
  collider->owner_ = 0;
}

// Scene code that set a transform directly teleports its body, or moves its
// collider on the body or in the world.
void PhysicsSystem::Teleport(Transform& t) {
  GameObject* object = t.gameObject();
  if (!object) return;
  for (const auto& component : object->components()) {
    if (auto* b = dynamic_cast<RigidBody*>(component.get())) {
      // An equal version means the world already has this pose, because Sync or AfterFixedStep
      // recorded it. Without this test, a pose the physics step wrote could come back as a
      // teleport.
      if (b->system_ != this || !b->id_ || t.version() == b->syncedVersion_) continue;
      world.SetBodyPose(b->id_, t.position(), t.rotation());
      b->syncedVersion_ = t.version();
      // The pose cancels older targets only: those given since the last sync stand.
      if (b->positionSync_ == syncs_) world.MovePosition(b->id_, b->pendingPosition_);
      if (b->rotationSync_ == syncs_) world.MoveRotation(b->id_, b->pendingRotation_);
    } else if (auto* c = dynamic_cast<BoxCollider*>(component.get())) {
      if (c->system_ != this || !c->id_) continue;
      const uint32_t v = t.version();
      if (v == c->syncedVersion_) continue;
      c->syncedVersion_ = v;
      if (c->body_) {
        if (object == &c->body_->gameObject()) continue;  // the body's own pose is synced above
        glm::vec3 p, s;
        glm::quat r;
        RelativePose(*object, c->body_->gameObject(), p, r, s);
        world.SetColliderLocalPose(c->id_, p, r, s);
      } else {
        world.SetColliderPose(c->id_, t.position(), t.rotation(), t.lossyScale());
      }
    }
  }
}

void PhysicsSystem::Sync() {
  // Bodies go in before colliders, since CreateBox below needs the id of the body a collider
  // rides.
  for (RigidBody* b : newBodies_) {
    const Transform& t = b->transform();
    b->owner_ = bodyOwners_.Add(b);
    b->id_ = world.CreateBody(t.position(), t.rotation(), b->owner_);
    b->syncedVersion_ = t.version();
    bodies_.push_back(b);
    // Targets given while it was away still count.
    if (b->hasTarget_) world.MovePosition(b->id_, b->pendingPosition_);
    if (b->hasRotationTarget_) world.MoveRotation(b->id_, b->pendingRotation_);
    b->hasTarget_ = b->hasRotationTarget_ = false;
  }
  newBodies_.clear();
  for (BoxCollider* c : newColliders_) {
    GameObject& object = c->gameObject();
    RigidBody* body = object.GetComponentInParent<RigidBody>();
    // A body that isn't in the world can't carry a box, so the collider goes in on its own with
    // its world pose.
    if (body && !body->id_) body = nullptr;
    BoxDesc desc;
    desc.center = c->center;
    desc.size = c->size;
    desc.layer = object.layer;
    desc.isTrigger = c->isTrigger;
    c->owner_ = colliderOwners_.Add(c);
    desc.userData = c->owner_;
    if (body) {
      RelativePose(object, body->gameObject(), desc.localPosition, desc.localRotation, desc.localScale);
    } else {
      desc.localPosition = object.transform().position();
      desc.localRotation = object.transform().rotation();
      desc.localScale = object.transform().lossyScale();
    }
    c->body_ = body;
    c->id_ = world.CreateBox(body ? body->id_ : BodyId{}, desc);
    // The recorded version makes Teleport, later in this same sync, skip a collider that was just
    // created with its current pose.
    c->syncedVersion_ = object.transform().version();
    c->syncedLayer_ = object.layer;
    colliders_.push_back(c);
    c->listed_ = true;
    // This is the address of the object's own field, not a copy, so the entry must be gone before
    // the object is.
    layerFields_.push_back(&object.layer);
    syncedLayers_.push_back(object.layer);
  }
  newColliders_.clear();

  // Teleports first: a teleport cancels the body's older targets, not newer ones.
  for (Transform* t : changed_) {
    t->Seen();
    Teleport(*t);
  }
  changed_.clear();
  // Raised only after the teleports, which compare against the old number. A target given while
  // syncs_ is 7 is marked 7 and outlives a teleport in this sync; from here on the number is 8 and
  // a later teleport cancels it.
  ++syncs_;
  SyncLayers();
}

void PhysicsSystem::SyncLayers() {
  // Layers hardly ever change: four fields at a time are compared without a branch.
  const size_t n = layerFields_.size();
  const int* const* fields = layerFields_.data();
  int* synced = syncedLayers_.data();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // XOR gives 0 only for equal values, and OR keeps any set bit. Fields 3, 3, 0, 5 against 3, 3,
    // 0, 4 give 5 ^ 4 = 1, so the block is walked. With 10 colliders, two blocks cover 0 to 7 and
    // the loop at the end takes 8 and 9.
    const int changed = (*fields[i] ^ synced[i]) | (*fields[i + 1] ^ synced[i + 1]) |
                        (*fields[i + 2] ^ synced[i + 2]) | (*fields[i + 3] ^ synced[i + 3]);
    if (changed == 0) continue;
    for (size_t k = i; k < i + 4; ++k) {
      if (*fields[k] == synced[k]) continue;
      synced[k] = *fields[k];
      colliders_[k]->syncedLayer_ = synced[k];
      world.SetLayer(colliders_[k]->id_, synced[k]);
    }
  }
  for (; i < n; ++i) {
    if (*fields[i] == synced[i]) continue;
    synced[i] = *fields[i];
    colliders_[i]->syncedLayer_ = synced[i];
    world.SetLayer(colliders_[i]->id_, synced[i]);
  }
}

void PhysicsSystem::AfterFixedStep(Scene&) {
  // The step must see this frame's spawns, teleports and layers, so the sync comes first.
  Sync();
  const std::vector<ContactPair>& pairs = world.Step();
  Transform::ParentPose parent;  // bodies spawned under one object share it
  for (const PhysicsWorld::MovedBody& m : world.MovedBodies()) {
    RigidBody* b = bodyOwners_.Get(m.userData);
    if (!b) continue;
    Transform& t = b->transform();
    t.SetWorldPoseUnlisted(m.position, m.rotation, parent);
    // Marks the new pose as known to the world, so that Teleport doesn't send it back.
    b->syncedVersion_ = t.version();
  }
  // Handlers may create or remove colliders; dispatch from a copy.
  dispatching_.assign(pairs.begin(), pairs.end());
  for (const ContactPair& p : dispatching_) Dispatch(p);
}

void PhysicsSystem::Dispatch(const ContactPair& pair) {
  BoxCollider* a = colliderOwners_.Get(pair.userDataA);
  BoxCollider* b = colliderOwners_.Get(pair.userDataB);
  if (!a || !b) return;
  auto notify = [&](BoxCollider* self, BoxCollider* other) {
    // Handlers are told of the body's object when the other collider rides one, and of the
    // collider's own object otherwise; the contact carries the collider's object as well.
    GameObject* otherObject = other->body_ ? &other->body_->gameObject() : &other->gameObject();
    Contact contact{otherObject, &other->gameObject(), pair.isTrigger};
    GameObject* targets[2] = {&self->gameObject(), self->body_ ? &self->body_->gameObject() : nullptr};
    // A collider on its body's own object would otherwise have its components notified twice.
    if (targets[1] == targets[0]) targets[1] = nullptr;
    for (GameObject* target : targets) {
      if (!target || !target->activeInHierarchy()) continue;
      // The count is taken once, so components a handler appends are not told of this contact. The
      // second test in the loop covers a handler that shrinks the list.
      const size_t n = target->components().size();
      for (size_t i = 0; i < n && i < target->components().size(); ++i) {
        Component* c = target->components()[i].get();
        if (c->isActiveAndEnabled()) c->OnContact(contact);
      }
    }
  };
  // Both sides see the pair as it began, even if the first handler removes a collider.
  notify(a, b);
  notify(b, a);
}

std::optional<RaycastHit> PhysicsSystem::Raycast(glm::vec3 origin, glm::vec3 direction, LayerMask mask,
                                                 float maxDistance) {
  // Makes objects spawned or moved since the last step visible to the ray. It also raises syncs_,
  // so targets given before a ray cast count as older ones for any later teleport.
  Sync();
  auto hit = world.Raycast(origin, direction, mask, maxDistance);
  if (!hit) return std::nullopt;
  RaycastHit out;
  out.collider = colliderOwners_.Get(hit->userData);
  // If the nearest hit names a removed collider, the answer is no hit; the ray isn't continued
  // behind it.
  if (!out.collider) return std::nullopt;
  out.object = &out.collider->gameObject();
  out.body = out.collider->body_;
  out.point = hit->point;
  out.distance = hit->distance;
  return out;
}

// ---- components ----

void RigidBody::OnEnable() {
  // Without a physics service system_ stays null, and OnDisable then has nothing to undo.
  if (auto* s = scene().services.physics) s->Register(this);
}
void RigidBody::OnDisable() {
  if (system_) system_->Unregister(this);
}
void RigidBody::MovePosition(glm::vec3 target) {
  pendingPosition_ = target;
  // An id is only given out by Sync after Register has set system_, so system_ needs no test of
  // its own here.
  if (id_) {
    system_->world.MovePosition(id_, target);
    positionSync_ = system_->syncs_;
  } else {
    hasTarget_ = true;
  }
}
void RigidBody::MoveRotation(glm::quat target) {
  pendingRotation_ = target;
  if (id_) {
    system_->world.MoveRotation(id_, target);
    rotationSync_ = system_->syncs_;
  } else {
    hasRotationTarget_ = true;
  }
}
glm::vec3 RigidBody::position() const {
  return (system_ && id_) ? system_->world.BodyPosition(id_) : transform().position();
}

void BoxCollider::OnEnable() {
  if (auto* s = scene().services.physics) s->Register(this);
}
void BoxCollider::OnDisable() {
  if (system_) system_->Unregister(this);
}
void BoxCollider::SetTrigger(bool trigger) {
  isTrigger = trigger;
  // The field alone is enough before the collider is in the world, since Sync builds the box from
  // it; afterwards the world has to be told.
  if (system_ && id_) system_->world.SetTrigger(id_, trigger);
}
void BoxCollider::SetBox(glm::vec3 newCenter, glm::vec3 newSize) {
  center = newCenter;
  size = newSize;
  if (system_ && id_) system_->world.SetBox(id_, center, size);
}

}  // namespace rr
