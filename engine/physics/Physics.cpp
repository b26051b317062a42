#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "engine/core/Bits.h"

namespace rr {

namespace {

bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(glm::quat q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Callers hand in rotations built from Euler angles; tolerate drift, and treat a
// zero quaternion as no rotation rather than producing NaNs.
glm::quat Normalized(glm::quat q) {
  const float len2 = glm::dot(q, q);
  if (!(len2 > 1e-12f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return q * (1.0f / std::sqrt(len2));
}

// Quarter turns come out of quaternion maths with 1e-8 residues; snapping them keeps
// rotated boxes exactly as wide as unrotated ones, so touching faces still touch.
float Snap(float v) {
  const float a = std::fabs(v);
  if (a < 1e-5f) return 0.0f;
  if (a > 1.0f - 1e-5f) return 1.0f;
  return a;
}

bool ValidLayer(int layer) { return layer >= 0 && layer < kLayerCount; }

// |R| with quarter-turn residues snapped: maps a box's half extents to the half
// extents of the axis-aligned box around it after the rotation.
glm::mat3 AbsTurn(glm::quat q) {
  if (q.x == 0.0f && q.z == 0.0f) {
    // A turn about the vertical axis alone (a spinning coin): the terms of x and z
    // are zeros, which leave the others exactly as the full product has them.
    const float c = Snap(1.0f - 2.0f * (q.y * q.y));
    const float s = Snap(2.0f * (q.w * q.y));
    glm::mat3 m(0.0f);
    m[0][0] = c;
    m[0][2] = s;
    m[1][1] = 1.0f;
    m[2][0] = s;
    m[2][2] = c;
    return m;
  }
  glm::mat3 m = glm::mat3_cast(q);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) m[c][r] = Snap(m[c][r]);
  }
  return m;
}

bool IsIdentity(glm::quat q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f; }

// Sums of three values this small never overflow, so their boxes need no finiteness test.
constexpr float kTame = 1e37f;
bool Tame(float v) { return std::fabs(v) <= kTame; }

constexpr uint32_t kNoCollider = 0xffffffffu;  // a sweep entry whose collider is gone

constexpr size_t kRoom = 1024;    // the lists' first room
constexpr size_t kBodyRoom = 32;  // a body's collider list's first room
constexpr size_t kSpareLists = 256;

// How far a body may move before its riders' entry in the ray sweep is written anew.
constexpr float kEntrySlack = 0.25f;

}  // namespace

PhysicsWorld::PhysicsWorld() {
  layerNames_[0] = "Default";
  // Room for a busy field from the start, so that a run's later steps allocate nothing.
  for (std::vector<uint32_t>* list : {&freeBodies_, &freeColliders_, &destroying_, &pending_, &dirty_, &unionDirty_}) {
    list->reserve(kRoom);
  }
  touching_.reserve(kRoom);
  scratch_.reserve(kRoom);
  newContacts_.reserve(kRoom);
  bodies_.reserve(kRoom);
  colliders_.reserve(4 * kRoom);
  hot_.reserve(4 * kRoom);
  sweep_.reserve(kRoom);
  rays_.reserve(kRoom);
  binned_.reserve(4 * kRoom);
  binStart_.reserve(kMaxBins + 1);
  movedBodies_.resize(kRoom);
  // Collider lists for new body slots, made up front.
  spareLists_.resize(kSpareLists);
  for (std::vector<uint32_t>& list : spareLists_) list.reserve(kBodyRoom);
}

// --- Slots ---

const PhysicsWorld::Body* PhysicsWorld::GetBody(BodyId id) const {
  return const_cast<PhysicsWorld*>(this)->GetBody(id);
}
PhysicsWorld::Collider* PhysicsWorld::GetCollider(ColliderId id) {
  if (id.generation == 0 || id.index >= colliders_.size()) return nullptr;
  Collider& c = colliders_[id.index];
  return (c.alive && c.generation == id.generation) ? &c : nullptr;
}
const PhysicsWorld::Collider* PhysicsWorld::GetCollider(ColliderId id) const {
  return const_cast<PhysicsWorld*>(this)->GetCollider(id);
}

bool PhysicsWorld::IsValid(BodyId body) const { return GetBody(body) != nullptr; }
bool PhysicsWorld::IsValid(ColliderId collider) const { return GetCollider(collider) != nullptr; }

void PhysicsWorld::MarkDirty(uint32_t collider) {
  Collider& c = colliders_[collider];
  hot_[collider].ready = false;
  if (!c.body.IsNone()) bodies_[c.body.index].quick = false;
  if (!c.dirty) {
    c.dirty = true;
    dirty_.push_back(collider);
  }
}

void PhysicsWorld::MarkShapeDirty(uint32_t collider) {
  colliders_[collider].shapeDirty = true;
  MarkDirty(collider);
}

void PhysicsWorld::SetRotation(Body& body, glm::quat rotation) {
  body.rotation = rotation;
  body.turned = !IsIdentity(rotation);
  body.turn = body.turned ? AbsTurn(rotation) : glm::mat3(1.0f);
}

void PhysicsWorld::MarkBodyDirty(const Body& body) {
  for (uint32_t c : body.colliders) MarkDirty(c);
}

void PhysicsWorld::MarkBodyTurned(Body& body) {
  body.quick = false;
  for (uint32_t c : body.colliders) {
    colliders_[c].turnDirty = true;
    hot_[c].ready = false;
  }
}

// --- Bodies ---

BodyId PhysicsWorld::CreateBody(glm::vec3 position, glm::quat rotation, uint64_t userData) {
  uint32_t index;
  if (!freeBodies_.empty()) {
    index = freeBodies_.back();
    freeBodies_.pop_back();
  } else {
    index = static_cast<uint32_t>(bodies_.size());
    bodies_.emplace_back();
    if (!spareLists_.empty()) {
      bodies_.back().colliders = std::move(spareLists_.back());
      spareLists_.pop_back();
    }
  }
  Body& b = bodies_[index];
  if (b.generation == 0) b.generation = 1;
  b.alive = true;
  b.position = Finite(position) ? position : glm::vec3(0.0f);
  SetRotation(b, Finite(rotation) ? Normalized(rotation) : glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  b.userData = userData;
  b.hasTargetPosition = false;
  b.hasTargetRotation = false;
  b.colliders.clear();
  // A slot that held a coin may next hold a long ladder.
  if (b.colliders.capacity() < kBodyRoom) b.colliders.reserve(kBodyRoom);
  ++liveBodies_;
  return {index, b.generation};
}

void PhysicsWorld::DestroyBody(BodyId id) {
  Body* b = GetBody(id);
  if (!b) return;
  // DestroyCollider edits b->colliders, so walk a copy (kept, so this allocates nothing).
  std::vector<uint32_t>& owned = destroying_;
  owned.assign(b->colliders.begin(), b->colliders.end());
  for (uint32_t c : owned) DestroyCollider(IdOf(c));
  if (b->raySlot >= 0) {
    rays_[static_cast<size_t>(b->raySlot)].collider = kNoCollider;
    rayHoles_ = true;
    b->raySlot = -1;
  }
  b->alive = false;
  b->hasTargetPosition = false;
  b->hasTargetRotation = false;
  b->colliders.clear();
  if (++b->generation == 0) b->generation = 1;
  freeBodies_.push_back(id.index);
  --liveBodies_;
}

bool PhysicsWorld::MoveRotation(BodyId id, glm::quat target) {
  Body* b = GetBody(id);
  if (!b || !Finite(target)) return false;
  b->targetRotation = Normalized(target);
  b->hasTargetRotation = true;
  MarkPending(id.index);
  return true;
}

bool PhysicsWorld::SetBodyPose(BodyId id, glm::vec3 position, glm::quat rotation) {
  Body* b = GetBody(id);
  if (!b || !Finite(position) || !Finite(rotation)) return false;
  b->position = position;
  SetRotation(*b, Normalized(rotation));
  b->hasTargetPosition = false;
  b->hasTargetRotation = false;
  MarkBodyTurned(*b);
  MarkBodyDirty(*b);
  return true;
}

glm::vec3 PhysicsWorld::BodyPosition(BodyId id) const {
  const Body* b = GetBody(id);
  return b ? b->position : glm::vec3(0.0f);
}

glm::quat PhysicsWorld::BodyRotation(BodyId id) const {
  const Body* b = GetBody(id);
  return b ? b->rotation : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

uint64_t PhysicsWorld::BodyUserData(BodyId id) const {
  const Body* b = GetBody(id);
  return b ? b->userData : 0;
}

// --- Colliders ---

ColliderId PhysicsWorld::CreateBox(BodyId bodyId, const BoxDesc& desc) {
  Body* body = nullptr;
  if (!bodyId.IsNone()) {
    body = GetBody(bodyId);
    if (!body) return {};  // a stale body owns nothing
  }
  uint32_t index;
  if (!freeColliders_.empty()) {
    index = freeColliders_.back();
    freeColliders_.pop_back();
  } else {
    index = static_cast<uint32_t>(colliders_.size());
    colliders_.emplace_back();
    hot_.emplace_back();
  }
  Collider& c = colliders_[index];
  if (c.generation == 0) c.generation = 1;
  c.alive = true;
  c.body = body ? bodyId : BodyId{};
  c.center = Finite(desc.center) ? desc.center : glm::vec3(0.0f);
  c.size = Finite(desc.size) ? desc.size : glm::vec3(0.0f);
  c.localPosition = Finite(desc.localPosition) ? desc.localPosition : glm::vec3(0.0f);
  c.localRotation = Finite(desc.localRotation) ? Normalized(desc.localRotation) : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  c.localScale = Finite(desc.localScale) ? desc.localScale : glm::vec3(1.0f);
  c.layer = ValidLayer(desc.layer) ? desc.layer : 0;
  c.isTrigger = desc.isTrigger;
  c.userData = desc.userData;
  hot_[index] = Hot{};
  if (body) body->colliders.push_back(index);
  MarkShapeDirty(index);  // the body is no longer quick
  ++liveColliders_;
  return {index, c.generation};
}

void PhysicsWorld::Detach(uint32_t collider) {
  Collider& c = colliders_[collider];
  if (hot_[collider].place == Place::Rider) Unfile(collider);  // while it still knows its body
  if (Body* b = GetBody(c.body)) {
    b->quick = false;
    auto it = std::find(b->colliders.begin(), b->colliders.end(), collider);
    if (it != b->colliders.end()) b->colliders.erase(it);
  }
  c.body = {};
}

void PhysicsWorld::DestroyCollider(ColliderId id) {
  Collider* c = GetCollider(id);
  if (!c) return;
  Detach(id.index);
  std::erase_if(touching_, [i = id.index](PairKey k) { return (k >> 32) == i || (k & 0xffffffffu) == i; });
  c->alive = false;
  Unfile(id.index);
  if (++c->generation == 0) c->generation = 1;
  freeColliders_.push_back(id.index);
  --liveColliders_;
}

bool PhysicsWorld::SetColliderLocalPose(ColliderId id, glm::vec3 position, glm::quat rotation, glm::vec3 scale) {
  Collider* c = GetCollider(id);
  if (!c || !Finite(position) || !Finite(rotation) || !Finite(scale)) return false;
  c->localPosition = position;
  c->localRotation = Normalized(rotation);
  c->localScale = scale;
  MarkShapeDirty(id.index);
  return true;
}

bool PhysicsWorld::SetColliderPose(ColliderId id, glm::vec3 position, glm::quat rotation, glm::vec3 scale) {
  Collider* c = GetCollider(id);
  if (!c || !Finite(position) || !Finite(rotation) || !Finite(scale)) return false;
  rotation = Normalized(rotation);
  if (const Body* b = GetBody(c->body)) {
    const glm::quat inv = glm::conjugate(b->rotation);
    position = inv * (position - b->position);
    rotation = Normalized(inv * rotation);
  }
  c->localPosition = position;
  c->localRotation = rotation;
  c->localScale = scale;
  MarkShapeDirty(id.index);
  return true;
}

bool PhysicsWorld::SetColliderBody(ColliderId id, BodyId bodyId, glm::vec3 localPosition, glm::quat localRotation,
                                   glm::vec3 localScale) {
  Collider* c = GetCollider(id);
  if (!c || !Finite(localPosition) || !Finite(localRotation) || !Finite(localScale)) return false;
  Body* body = nullptr;
  if (!bodyId.IsNone()) {
    body = GetBody(bodyId);
    if (!body) return false;
  }
  Detach(id.index);
  c->body = body ? bodyId : BodyId{};
  if (body) body->colliders.push_back(id.index);
  c->localPosition = localPosition;
  c->localRotation = Normalized(localRotation);
  c->localScale = localScale;
  MarkShapeDirty(id.index);
  return true;
}

bool PhysicsWorld::SetBox(ColliderId id, glm::vec3 center, glm::vec3 size) {
  Collider* c = GetCollider(id);
  if (!c || !Finite(center) || !Finite(size)) return false;
  c->center = center;
  c->size = size;
  MarkShapeDirty(id.index);
  return true;
}

bool PhysicsWorld::SetTrigger(ColliderId id, bool isTrigger) {
  Collider* c = GetCollider(id);
  if (!c) return false;
  c->isTrigger = isTrigger;
  return true;
}

bool PhysicsWorld::SetLayer(ColliderId id, int layer) {
  Collider* c = GetCollider(id);
  if (!c || !ValidLayer(layer)) return false;
  c->layer = layer;
  MarkDirty(id.index);  // the sweep list carries the layer
  return true;
}

BodyId PhysicsWorld::ColliderBody(ColliderId id) const {
  const Collider* c = GetCollider(id);
  return c ? c->body : BodyId{};
}

uint64_t PhysicsWorld::ColliderUserData(ColliderId id) const {
  const Collider* c = GetCollider(id);
  return c ? c->userData : 0;
}

int PhysicsWorld::ColliderLayer(ColliderId id) const {
  const Collider* c = GetCollider(id);
  return c ? c->layer : -1;
}

bool PhysicsWorld::IsTrigger(ColliderId id) const {
  const Collider* c = GetCollider(id);
  return c && c->isTrigger;
}

std::optional<Aabb> PhysicsWorld::ColliderBounds(ColliderId id) {
  if (!GetCollider(id)) return std::nullopt;
  Flush();
  Aabb box;
  ComputeBox(colliders_[id.index], box);
  return box;
}

// --- World boxes and the sweep lists ---

void PhysicsWorld::TurnBox(Collider& c) const {
  if (c.shapeDirty) {
    c.frameCenter = c.localPosition + c.localRotation * (c.localScale * c.center);
    c.frameExtent = AbsTurn(c.localRotation) * (glm::abs(c.localScale * c.size) * 0.5f);
    c.shapeDirty = false;
  }
  const Body* b = c.body.IsNone() ? nullptr : &bodies_[c.body.index];
  const bool turned = b && b->turned;
  // Turning a centre of +0s gives +0s: a box centred on its body needs no turn.
  const bool centred = (BitCast<uint32_t>(c.frameCenter.x) | BitCast<uint32_t>(c.frameCenter.y) |
                        BitCast<uint32_t>(c.frameCenter.z)) == 0u;
  c.offset = turned && !centred ? b->rotation * c.frameCenter : c.frameCenter;
  c.extent = turned ? b->turn * c.frameExtent : c.frameExtent;
  c.turnDirty = false;
}

inline bool PhysicsWorld::ComputeBox(Collider& c, Aabb& box) const {
  if (c.shapeDirty || c.turnDirty) TurnBox(c);
  // A live collider's body is always live: destroying a body destroys its colliders.
  const glm::vec3 center = c.body.IsNone() ? c.offset : c.offset + bodies_[c.body.index].position;
  box.min = center - c.extent;
  box.max = center + c.extent;
  // x - x is 0 for a finite x and NaN otherwise, and a NaN survives the sum.
  const glm::vec3 zero = (box.min - box.min) + (box.max - box.max);
  return zero.x + zero.y + zero.z == 0.0f;
}

void PhysicsWorld::ChooseAxes() {
  // Sweep along the axis where the boxes spread most and bin along the next one.
  // The sweep axis changes only on a clear win, so the nearly sorted lists are kept
  // from step to step.
  size_t n = 0;
  double sum[3] = {0, 0, 0};
  double sum2[3] = {0, 0, 0};
  for (const std::vector<SweepEntry>* list : {&sweep_, &rays_}) {
    for (const SweepEntry& e : *list) {
      const double c[3] = {double(e.lo) + e.hi, double(e.lo1) + e.hi1, double(e.lo2) + e.hi2};
      if (!std::isfinite(c[0] + c[1] + c[2])) continue;  // a body too far out to bound its riders
      ++n;
      for (int k = 0; k < 3; ++k) {
        sum[k] += c[k];
        sum2[k] += c[k] * c[k];
      }
    }
  }
  if (n < 2) return;
  const int slotAxis[3] = {axis_, binAxis_, 3 - axis_ - binAxis_};
  double var[3];
  for (int k = 0; k < 3; ++k) var[slotAxis[k]] = sum2[k] / double(n) - (sum[k] / double(n)) * (sum[k] / double(n));
  int sweep = axis_;
  for (int a = 0; a < 3; ++a) {
    if (var[a] > 1.25 * var[axis_] && var[a] > var[sweep]) sweep = a;
  }
  const int o1 = (sweep + 1) % 3;
  const int o2 = (sweep + 2) % 3;
  const int bin = var[o2] > var[o1] ? o2 : o1;
  if (sweep != axis_ || bin != binAxis_) resort_ = true;
  axis_ = sweep;
  binAxis_ = bin;
}

// Also fills the collider's Hot with its box along the current axes.
inline void PhysicsWorld::WriteEntry(SweepEntry& e, uint32_t i, const Aabb& box) {
  const Collider& c = colliders_[i];
  const int a = axis_;
  const int a1 = binAxis_;
  const int a2 = 3 - a - a1;
  const float lo[3] = {box.min.x, box.min.y, box.min.z};
  const float hi[3] = {box.max.x, box.max.y, box.max.z};
  e.lo = lo[a];
  e.hi = hi[a];
  e.lo1 = lo[a1];
  e.hi1 = hi[a1];
  e.lo2 = lo[a2];
  e.hi2 = hi[a2];
  e.collider = i;
  e.strip0 = kStale;
  stripsDirty_ = true;
  e.body = c.body.IsNone() ? 0u : c.body.index + 1;
  e.layer = static_cast<uint32_t>(c.layer);
}

bool PhysicsWorld::SetHot(uint32_t i) {
  const Collider& c = colliders_[i];
  const int a = axis_;
  const int a1 = binAxis_;
  const int a2 = 3 - a - a1;
  Hot& h = hot_[i];
  const float* offset = glm::value_ptr(c.offset);
  const float* extent = glm::value_ptr(c.extent);
  h.offset[0] = offset[a];
  h.offset[1] = offset[a1];
  h.offset[2] = offset[a2];
  h.extent[0] = extent[a];
  h.extent[1] = extent[a1];
  h.extent[2] = extent[a2];
  h.layer = static_cast<uint8_t>(c.layer);
  return Tame(c.offset.x) && Tame(c.offset.y) && Tame(c.offset.z) && Tame(c.extent.x) && Tame(c.extent.y) &&
         Tame(c.extent.z);
}

void PhysicsWorld::File(uint32_t i, const Aabb* box) {
  const Collider& c = colliders_[i];
  const bool onBody = !c.body.IsNone();
  const bool tame = SetHot(i);
  Hot& h = hot_[i];
  Place want = Place::None;
  if (Binnable(c.layer)) {
    if (box) want = Place::Pair;
  } else if (onBody && tame) {
    want = Place::Rider;
  } else if (box) {
    want = Place::Ray;
  }
  if (h.place != want) Unfile(i);
  h.place = want;
  switch (want) {
    case Place::Pair:
    case Place::Ray: {
      std::vector<SweepEntry>& list = want == Place::Pair ? sweep_ : rays_;
      if (h.slot < 0) {
        h.slot = static_cast<int>(list.size());
        list.emplace_back();
      }
      SweepEntry& e = list[static_cast<size_t>(h.slot)];
      WriteEntry(e, i, *box);
      if (want == Place::Ray) e.layer = 1u << c.layer;
      h.ready = want == Place::Pair && onBody && tame;
      break;
    }
    case Place::Rider:
      h.ready = true;
      MarkUnion(c.body.index);
      break;
    case Place::None:
      h.ready = false;
      break;
  }
}

void PhysicsWorld::Unfile(uint32_t i) {
  Hot& h = hot_[i];
  switch (h.place) {
    case Place::Pair:
      sweep_[static_cast<size_t>(h.slot)].collider = kNoCollider;
      sweepHoles_ = true;
      break;
    case Place::Ray:
      rays_[static_cast<size_t>(h.slot)].collider = kNoCollider;
      rayHoles_ = true;
      break;
    case Place::Rider:
      MarkUnion(colliders_[i].body.index);
      break;
    case Place::None:
      break;
  }
  h.place = Place::None;
  h.slot = -1;
  h.ready = false;
}

void PhysicsWorld::MarkUnion(uint32_t body) {
  Body& b = bodies_[body];
  if (!b.unionDirty) {
    b.unionDirty = true;
    unionDirty_.push_back(body);
  }
}

void PhysicsWorld::UpdateUnion(uint32_t index) {
  Body& b = bodies_[index];
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float lo[3] = {kInf, kInf, kInf};
  float hi[3] = {-kInf, -kInf, -kInf};
  LayerMask layers = 0;
  for (uint32_t ci : b.colliders) {
    const Hot& h = hot_[ci];
    if (h.place != Place::Rider) continue;
    layers |= 1u << h.layer;
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], h.offset[k] - h.extent[k]);
      hi[k] = std::max(hi[k], h.offset[k] + h.extent[k]);
    }
  }
  if (layers == 0) {
    if (b.raySlot >= 0) {
      rays_[static_cast<size_t>(b.raySlot)].collider = kNoCollider;
      rayHoles_ = true;
      b.raySlot = -1;
    }
    return;
  }
  b.riderLayers = layers;
  for (int k = 0; k < 3; ++k) {
    b.riderLo[k] = lo[k];
    b.riderHi[k] = hi[k];
    b.riderReach[k] = std::max(std::fabs(lo[k]), std::fabs(hi[k]));
  }
  if (b.raySlot < 0) {
    b.raySlot = static_cast<int>(rays_.size());
    rays_.emplace_back();
  }
  SweepEntry& e = rays_[static_cast<size_t>(b.raySlot)];
  WriteBodyEntry(b, e);
  e.collider = kBodyEntry | index;
  e.body = index + 1;
  e.layer = layers;
}

inline void PhysicsWorld::WriteBodyEntry(Body& b, SweepEntry& e) const {
  const float* pos = glm::value_ptr(b.position);
  const float p[3] = {pos[axis_], pos[binAxis_], pos[3 - axis_ - binAxis_]};
  float lo[3], hi[3];
  if (Tame(p[0]) && Tame(p[1]) && Tame(p[2])) {
    // Each rider's box is (offset + position) -/+ extent; the margin covers the
    // rounding that sets them apart from position + (offset -/+ extent), here and
    // anywhere within the slack, so the entry stands until the body leaves it.
    for (int k = 0; k < 3; ++k) {
      const float margin = (std::fabs(p[k]) + kEntrySlack + b.riderReach[k]) * 1e-6f + 1e-30f + kEntrySlack;
      lo[k] = (p[k] + b.riderLo[k]) - margin;
      hi[k] = (p[k] + b.riderHi[k]) + margin;
      b.entryAt[k] = p[k];
    }
  } else {
    // Too far out to bound: every ray cast looks at each rider.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 3; ++k) {
      lo[k] = -kInf;
      hi[k] = kInf;
      b.entryAt[k] = p[k];
    }
  }
  e.lo = lo[0];
  e.hi = hi[0];
  e.lo1 = lo[1];
  e.hi1 = hi[1];
  e.lo2 = lo[2];
  e.hi2 = hi[2];
}

void PhysicsWorld::Reslot(const SweepEntry& e, int slot) {
  if (e.collider & kBodyEntry) {
    bodies_[e.collider & ~kBodyEntry].raySlot = slot;
  } else {
    hot_[e.collider].slot = slot;
  }
}

float PhysicsWorld::SortList(std::vector<SweepEntry>& list, bool fresh, bool reslot) {
  float maxExtent = 0.0f;
  SweepEntry* entries = list.data();
  const size_t n = list.size();
  if (fresh) {
    std::sort(list.begin(), list.end(),
              [](const SweepEntry& x, const SweepEntry& y) { return x.lo < y.lo || (x.lo == y.lo && x.collider < y.collider); });
    for (size_t i = 0; i < n; ++i) maxExtent = std::max(maxExtent, entries[i].hi - entries[i].lo);
  } else {
    // Boxes move little between flushes, so insertion sort is close to linear; an
    // entry that moves renumbers only the slots it passes.
    if (n > 0) maxExtent = std::max(maxExtent, entries[0].hi - entries[0].lo);
    for (size_t i = 1; i < n; ++i) {
      maxExtent = std::max(maxExtent, entries[i].hi - entries[i].lo);
      if (!(entries[i - 1].lo > entries[i].lo)) continue;
      const SweepEntry x = entries[i];
      size_t j = i;
      while (j > 0 && entries[j - 1].lo > x.lo) {
        entries[j] = entries[j - 1];
        if (!reslot) Reslot(entries[j], static_cast<int>(j));
        --j;
      }
      entries[j] = x;
      if (!reslot) Reslot(x, static_cast<int>(j));
    }
  }
  if (reslot) {
    for (size_t k = 0; k < n; ++k) Reslot(entries[k], static_cast<int>(k));
  }
  return maxExtent;
}

void PhysicsWorld::Flush() {
  if (dirty_.empty() && unionDirty_.empty() && !sweepHoles_ && !rayHoles_ && !resort_ && !unsorted_) return;
  unsorted_ = false;
  const bool fresh = resort_;
  if (fresh) {
    // File everything anew along the new axes.
    resort_ = false;
    layoutDue_ = true;
    sweep_.clear();
    rays_.clear();
    sweepHoles_ = rayHoles_ = false;
    for (Body& b : bodies_) b.raySlot = -1;
    for (uint32_t i = 0; i < colliders_.size(); ++i) {
      Hot& h = hot_[i];
      h.place = Place::None;
      h.slot = -1;
      if (colliders_[i].alive) MarkDirty(i);
    }
  }
  // Moved boxes rewrite their entries in place; boxes that are not finite are left
  // out until they are finite again.
  for (uint32_t i : dirty_) {
    Collider& c = colliders_[i];
    c.dirty = false;
    if (!c.alive) continue;
    Aabb box;
    const bool finite = ComputeBox(c, box);
    File(i, finite ? &box : nullptr);
  }
  dirty_.clear();
  for (uint32_t b : unionDirty_) {
    bodies_[b].unionDirty = false;
    if (bodies_[b].alive) UpdateUnion(b);
  }
  unionDirty_.clear();

  bool reslotPairs = fresh;
  bool reslotRays = fresh;
  if (sweepHoles_) {
    std::erase_if(sweep_, [](const SweepEntry& e) { return e.collider == kNoCollider; });
    sweepHoles_ = false;
    reslotPairs = true;
  }
  if (rayHoles_) {
    std::erase_if(rays_, [](const SweepEntry& e) { return e.collider == kNoCollider; });
    rayHoles_ = false;
    reslotRays = true;
  }
  maxExtent_ = SortList(sweep_, fresh, reslotPairs);
  rayMaxExtent_ = SortList(rays_, fresh, reslotRays);
}

void PhysicsWorld::BuildBins() {
  // Strips along the bin axis, each about twice as wide as a typical box, so that a
  // sweep sees only its neighbours across a strip (a column of ladders, say). Where
  // the strips fall changes only the work, never the pairs found, so the layout is
  // worked out now and then, and a box keeps its strips until it moves across them.
  const size_t m = sweep_.size();
  if (layoutDue_) {
    layoutDue_ = false;
    int count = 1;
    float from = 0.0f;
    float scale = 0.0f;
    if (m > 16) {
      float lo = std::numeric_limits<float>::infinity();
      float hi = -lo;
      double extent = 0.0;
      for (const SweepEntry& e : sweep_) {
        lo = std::min(lo, e.lo1);
        hi = std::max(hi, e.hi1);
        extent += double(e.hi1) - e.lo1;
      }
      const double width = std::max(2.0 * extent / double(m), (double(hi) - lo) / double(kMaxBins));
      if (width > 0.0 && std::isfinite(width)) {
        count = std::clamp(int(std::ceil((double(hi) - lo) / width)), 1, kMaxBins);
        from = lo;
        scale = float(1.0 / width);
      }
    }
    if (count != binCount_ || BitCast<uint32_t>(from) != BitCast<uint32_t>(binLo_) ||
        BitCast<uint32_t>(scale) != BitCast<uint32_t>(binScale_)) {
      binCount_ = count;
      binLo_ = from;
      binScale_ = scale;
      for (SweepEntry& e : sweep_) e.strip0 = kStale;
      stripsDirty_ = true;
    }
  }
  // The strips' sizes stand while no box changed strips and none came or went; only
  // the order within them is new.
  int start[kMaxBins + 1] = {};
  if (stripsDirty_ || stripsCounted_ != m) {
    stripsDirty_ = false;
    stripsMoved_ = true;
    stripsCounted_ = m;
    std::fill(std::begin(stripSizes_), std::end(stripSizes_), 0);
    for (SweepEntry& e : sweep_) {
      if (e.strip0 == kStale) {
        e.strip0 = static_cast<uint8_t>(BinOf(e.lo1));
        e.strip1 = static_cast<uint8_t>(BinOf(e.hi1));
      }
      for (int bin = e.strip0; bin <= e.strip1; ++bin) ++stripSizes_[bin];
    }
  }
  if (stripsMoved_) {
    stripsMoved_ = false;
    for (int b = 0; b < binCount_; ++b) start[b + 1] = start[b] + stripSizes_[b];
    binStart_.assign(start, start + binCount_ + 1);
    binned_.resize(size_t(start[binCount_]));
  } else {
    std::copy(binStart_.begin(), binStart_.end(), start);
  }
  for (size_t k = 0; k < m; ++k) {
    const SweepEntry& e = sweep_[k];
    for (int bin = e.strip0; bin <= e.strip1; ++bin) binned_[size_t(start[bin]++)] = static_cast<uint32_t>(k);
  }
}

// --- Step ---

// Applies a body's targets; a ready box is its offset from the new position (turned
// anew if the body turned), written straight into its sweep entry, and its riders'
// entry moves with it. The others take the general way.
void PhysicsWorld::MoveBody(uint32_t i) {
  Body& b = bodies_[i];
  b.pending = false;
  if (!b.alive || (!b.hasTargetPosition && !b.hasTargetRotation)) return;
  const glm::vec3 oldPos = b.position;
  const glm::quat oldRot = b.rotation;
  const bool turns = b.hasTargetRotation;
  if (b.hasTargetPosition) b.position = b.targetPosition;
  if (turns) SetRotation(b, b.targetRotation);
  b.hasTargetPosition = false;
  b.hasTargetRotation = false;
  if (b.position == oldPos && b.rotation == oldRot) {
    if (turns) MarkBodyTurned(b);
    return;
  }
  if (movedCount_ == movedBodies_.size()) movedBodies_.resize(std::max<size_t>(16, 2 * movedCount_));
  movedBodies_[movedCount_++] = {{i, b.generation}, b.userData, b.position, b.rotation};
  if (!Tame(b.position.x) || !Tame(b.position.y) || !Tame(b.position.z)) {
    if (turns) MarkBodyTurned(b);
    MarkBodyDirty(b);
    return;
  }
  const float* pos = glm::value_ptr(b.position);
  const float p[3] = {pos[axis_], pos[binAxis_], pos[3 - axis_ - binAxis_]};
  auto place = [&](const Hot& h) {
    SweepEntry& e = sweep_[static_cast<size_t>(h.slot)];
    const float c0 = h.offset[0] + p[0];
    const float c1 = h.offset[1] + p[1];
    const float c2 = h.offset[2] + p[2];
    const float lo1 = c1 - h.extent[1];
    const float hi1 = c1 + h.extent[1];
    if ((lo1 != e.lo1 || hi1 != e.hi1) && e.strip0 != kStale) {
      // A spinning coin's box changes width every step, but seldom its strips.
      const int s0 = BinOf(lo1);
      const int s1 = BinOf(hi1);
      if (s0 != e.strip0 || s1 != e.strip1) {
        for (int bin = e.strip0; bin <= e.strip1; ++bin) --stripSizes_[bin];
        for (int bin = s0; bin <= s1; ++bin) ++stripSizes_[bin];
        e.strip0 = static_cast<uint8_t>(s0);
        e.strip1 = static_cast<uint8_t>(s1);
        stripsMoved_ = true;
      }
    }
    e.lo = c0 - h.extent[0];
    e.hi = c0 + h.extent[0];
    e.lo1 = lo1;
    e.hi1 = hi1;
    e.lo2 = c2 - h.extent[2];
    e.hi2 = c2 + h.extent[2];
  };
  if (b.quick && !turns) {
    for (uint32_t k = 0; k < b.quickCount; ++k) place(hot_[b.quickPairs[k]]);
  } else {
    // The general way; a body found all ready and not turning is quick from now on.
    bool quick = !turns;
    uint8_t count = 0;
    for (uint32_t ci : b.colliders) {
      Hot& h = hot_[ci];
      if (!h.ready) {
        if (turns) colliders_[ci].turnDirty = true;
        MarkDirty(ci);
        quick = false;
        continue;
      }
      if (turns) {
        TurnBox(colliders_[ci]);
        if (!SetHot(ci)) {
          MarkDirty(ci);
          continue;
        }
        if (h.place == Place::Rider) MarkUnion(i);
      }
      if (h.place != Place::Pair) continue;
      if (count < std::size(b.quickPairs)) {
        b.quickPairs[count++] = ci;
      } else {
        quick = false;
      }
      place(h);
    }
    b.quick = quick;
    b.quickCount = count;
  }
  unsorted_ = true;
  if (b.raySlot < 0 || b.unionDirty) return;
  // The riders' entry is rewritten only once the body has moved beyond its slack.
  const float d0 = std::fabs(p[0] - b.entryAt[0]);
  const float d1 = std::fabs(p[1] - b.entryAt[1]);
  const float d2 = std::fabs(p[2] - b.entryAt[2]);
  if (!(d0 <= kEntrySlack && d1 <= kEntrySlack && d2 <= kEntrySlack)) {
    WriteBodyEntry(b, rays_[static_cast<size_t>(b.raySlot)]);
  }
}

const std::vector<ContactPair>& PhysicsWorld::Step() {
  movedCount_ = 0;
  // Bodies are taken by index: most bodies move every step, so walking the slots
  // beats sorting the list of movers.
  if (!pendingWalk_) {
    std::sort(pending_.begin(), pending_.end());
    for (uint32_t i : pending_) MoveBody(i);
  } else {
    for (uint32_t i = 0; i < bodies_.size(); ++i) {
      if (bodies_[i].pending) MoveBody(i);
    }
  }
  pendingWalk_ = false;
  pending_.clear();

  // Re-evaluate the axes only here, and only now and then: the spread of a field
  // changes slowly, and a burst of ray casts should never pay for a full sort.
  Flush();
  if (stepCount_++ % kAxisInterval == 0) {
    ChooseAxes();
    Flush();
    layoutDue_ = true;
  }
  BuildBins();


  scratch_.clear();
  for (int bin = 0; bin < binCount_; ++bin) {
    const uint32_t* first = binned_.data() + binStart_[size_t(bin)];
    const size_t n = size_t(binStart_[size_t(bin) + 1] - binStart_[size_t(bin)]);
    for (size_t i = 0; i < n; ++i) {
      const SweepEntry& p = sweep_[first[i]];
      for (size_t j = i + 1; j < n; ++j) {
        const SweepEntry& q = sweep_[first[j]];
        if (q.lo > p.hi) break;
        // One well-predicted branch: most candidates fail on the other axes. Colliders
        // of the same body, or two static ones (body 0), never make a contact.
        const bool touch =
            (p.lo1 <= q.hi1) & (q.lo1 <= p.hi1) & (p.lo2 <= q.hi2) & (q.lo2 <= p.hi2) & (p.body != q.body);
        if (!touch || ((ignore_[p.layer] >> q.layer) & 1u)) continue;
        // A pair spanning several strips counts only in the strip where it starts.
        if (BinOf(std::max(p.lo1, q.lo1)) != bin) continue;
        const uint64_t lo = std::min(p.collider, q.collider);
        const uint64_t hi = std::max(p.collider, q.collider);
        scratch_.push_back(lo << 32 | hi);
      }
    }
  }
  std::sort(scratch_.begin(), scratch_.end());

  // New contacts are the pairs touching now that did not touch after the last step.
  newContacts_.clear();
  size_t k = 0;
  for (const PairKey& pair : scratch_) {
    while (k < touching_.size() && touching_[k] < pair) ++k;
    if (k < touching_.size() && touching_[k] == pair) continue;
    const uint32_t ia = static_cast<uint32_t>(pair >> 32);
    const uint32_t ib = static_cast<uint32_t>(pair);
    const Collider& ca = colliders_[ia];
    const Collider& cb = colliders_[ib];
    newContacts_.push_back(
        {IdOf(ia), IdOf(ib), ca.body, cb.body, ca.userData, cb.userData, ca.isTrigger || cb.isTrigger});
  }
  touching_.swap(scratch_);
  return newContacts_;
}

// --- Layers ---

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (!ValidLayer(a) || !ValidLayer(b)) return;
  if (GetIgnoreLayerCollision(a, b) == ignore) return;
  resort_ = true;  // which colliders can meet something may change
  if (ignore) {
    ignore_[a] |= 1u << b;
    ignore_[b] |= 1u << a;
  } else {
    ignore_[a] &= ~(1u << b);
    ignore_[b] &= ~(1u << a);
  }
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
  if (!ValidLayer(a) || !ValidLayer(b)) return false;
  return (ignore_[a] >> b) & 1u;
}

bool PhysicsWorld::SetLayerName(int layer, std::string_view name) {
  if (!ValidLayer(layer)) return false;
  layerNames_[layer] = std::string(name);
  return true;
}

int PhysicsWorld::NameToLayer(std::string_view name) const {
  if (name.empty()) return -1;
  for (int i = 0; i < kLayerCount; ++i) {
    if (layerNames_[i] == name) return i;
  }
  return -1;
}

std::string PhysicsWorld::LayerToName(int layer) const { return ValidLayer(layer) ? layerNames_[layer] : std::string(); }

LayerMask PhysicsWorld::GetMask(std::initializer_list<std::string_view> names) const {
  LayerMask mask = 0;
  for (std::string_view name : names) {
    const int layer = NameToLayer(name);
    if (layer >= 0) mask |= 1u << layer;
  }
  return mask;
}

// --- Ray casts ---

std::optional<RayHit> PhysicsWorld::Raycast(glm::vec3 origin, glm::vec3 direction, LayerMask layerMask,
                                            float maxDistance) {
  if (!Finite(origin) || !Finite(direction) || std::isnan(maxDistance) || maxDistance < 0.0f || layerMask == 0) {
    return std::nullopt;
  }
  const float len = glm::length(direction);
  if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
  const glm::vec3 d = direction / len;
  Flush();

  // Only boxes whose extent on the sweep axis meets the ray's can be hit.
  const int a = axis_;
  const int a1 = binAxis_;
  const int a2 = 3 - a - a1;
  float lo = origin[a];
  float hi = origin[a];
  if (d[a] != 0.0f) {
    const float end = std::isinf(maxDistance) ? (d[a] > 0.0f ? maxDistance : -maxDistance) : origin[a] + d[a] * maxDistance;
    lo = std::min(lo, end);
    hi = std::max(hi, end);
  }

  const float o[3] = {origin.x, origin.y, origin.z};
  const float dir[3] = {d.x, d.y, d.z};
  bool found = false;
  float bestDistance = 0.0f;
  uint32_t bestCollider = 0;
  int bestAxis = -1;
  // The slab test, for a box along the sweep's axes.
  auto enters = [&](const float* boxLo, const float* boxHi, float& tEnter, int& enterAxis) {
    float bmin[3], bmax[3];
    bmin[a] = boxLo[0];
    bmax[a] = boxHi[0];
    bmin[a1] = boxLo[1];
    bmax[a1] = boxHi[1];
    bmin[a2] = boxLo[2];
    bmax[a2] = boxHi[2];
    tEnter = 0.0f;
    float tExit = maxDistance;
    enterAxis = -1;
    for (int k = 0; k < 3; ++k) {
      if (dir[k] == 0.0f) {
        if (o[k] < bmin[k] || o[k] > bmax[k]) return false;
        continue;
      }
      const float inv = 1.0f / dir[k];
      float t1 = (bmin[k] - o[k]) * inv;
      float t2 = (bmax[k] - o[k]) * inv;
      if (t1 > t2) std::swap(t1, t2);
      if (t1 > tEnter) {
        tEnter = t1;
        enterAxis = k;
      }
      tExit = std::min(tExit, t2);
      if (tEnter > tExit) return false;
    }
    return true;
  };
  // The nearest hit wins, and of equally near ones the lower collider.
  auto consider = [&](uint32_t collider, const float* boxLo, const float* boxHi) {
    float tEnter;
    int enterAxis;
    if (!enters(boxLo, boxHi, tEnter, enterAxis)) return;
    if (found && (tEnter > bestDistance || (tEnter == bestDistance && collider > bestCollider))) return;
    found = true;
    bestDistance = tEnter;
    bestCollider = collider;
    bestAxis = enterAxis;
  };
  auto first = [lo](const std::vector<SweepEntry>& list, float maxExtent) {
    const float from = lo - (maxExtent * 1.0001f + 1e-4f);
    return std::lower_bound(list.begin(), list.end(), from, [](const SweepEntry& e, float v) { return e.lo < v; });
  };

  for (auto it = first(sweep_, maxExtent_); it != sweep_.end() && it->lo <= hi; ++it) {
    const SweepEntry& e = *it;
    if (e.hi < lo || !((layerMask >> e.layer) & 1u)) continue;
    const float boxLo[3] = {e.lo, e.lo1, e.lo2};
    const float boxHi[3] = {e.hi, e.hi1, e.hi2};
    consider(e.collider, boxLo, boxHi);
  }
  for (auto it = rays_.empty() ? rays_.end() : first(rays_, rayMaxExtent_); it != rays_.end() && it->lo <= hi; ++it) {
    const SweepEntry& e = *it;
    if (e.hi < lo || !(layerMask & e.layer)) continue;
    const float entryLo[3] = {e.lo, e.lo1, e.lo2};
    const float entryHi[3] = {e.hi, e.hi1, e.hi2};
    if (!(e.collider & kBodyEntry)) {
      consider(e.collider, entryLo, entryHi);
      continue;
    }
    // A body's riders: through its entry, which covers them all, to each box.
    float tEnter;
    int enterAxis;
    if (!enters(entryLo, entryHi, tEnter, enterAxis)) continue;
    const Body& b = bodies_[e.collider & ~kBodyEntry];
    const float* pos = glm::value_ptr(b.position);
    const float p[3] = {pos[a], pos[a1], pos[a2]};
    for (uint32_t ci : b.colliders) {
      const Hot& h = hot_[ci];
      if (h.place != Place::Rider || !((layerMask >> h.layer) & 1u)) continue;
      float boxLo[3], boxHi[3];
      for (int k = 0; k < 3; ++k) {
        const float c = h.offset[k] + p[k];
        boxLo[k] = c - h.extent[k];
        boxHi[k] = c + h.extent[k];
      }
      const float zero = (boxLo[0] - boxLo[0]) + (boxLo[1] - boxLo[1]) + (boxLo[2] - boxLo[2]) +
                         (boxHi[0] - boxHi[0]) + (boxHi[1] - boxHi[1]) + (boxHi[2] - boxHi[2]);
      if (zero != 0.0f || boxHi[0] < lo || boxLo[0] > hi) continue;  // not finite, or off the ray's extent
      consider(ci, boxLo, boxHi);
    }
  }
  if (!found) return std::nullopt;

  const Collider& c = colliders_[bestCollider];
  RayHit hit;
  hit.collider = IdOf(bestCollider);
  hit.body = c.body;
  hit.userData = c.userData;
  hit.distance = bestDistance;
  hit.point = bestAxis < 0 ? origin : origin + d * bestDistance;
  if (bestAxis < 0) {
    hit.normal = -d;
  } else {
    hit.normal[bestAxis] = dir[bestAxis] > 0.0f ? -1.0f : 1.0f;
  }
  return hit;
}

}  // namespace rr
