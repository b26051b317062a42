#include "engine/core/Transform.h"

#include "engine/core/Bits.h"
#include "engine/core/Maths.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/GameObject.h"

namespace rr {
namespace {
const Transform* ParentTransform(const GameObject* owner) {
  return (owner && owner->parent()) ? &owner->parent()->transform() : nullptr;
}

// Turning by the identity quaternion, scaling by one and adding or subtracting a zero
// change a finite value bit for bit not at all, except that a negative zero can come
// out positive. Where a parent is that plain, these skip the arithmetic.
// Tested without branches, as masks: these run on every pose written back. Nonzero for
// a negative zero or a value that is not finite.
inline uint32_t NotPlain(float v) {
  const uint32_t bits = BitCast<uint32_t>(v);
  return uint32_t(bits == 0x80000000u) | uint32_t((bits & 0x7f800000u) == 0x7f800000u);
}
inline uint32_t NotPlain(const glm::vec3& v) { return NotPlain(v.x) | NotPlain(v.y) | NotPlain(v.z); }
inline uint32_t NotPlain(const glm::quat& q) { return NotPlain(q.w) | NotPlain(q.x) | NotPlain(q.y) | NotPlain(q.z); }
template <class T>
bool Plain(const T& v) {
  return NotPlain(v) == 0u;
}
bool SameBits(const glm::quat& a, const glm::quat& b) {
  uint64_t x[2], y[2];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0u;
}
bool PlainFrame(glm::quat rotation, glm::vec3 scale) {
  return rotation.w == 1.0f && BitCast<uint32_t>(rotation.x) == 0u && BitCast<uint32_t>(rotation.y) == 0u &&
         BitCast<uint32_t>(rotation.z) == 0u && scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f;
}

float Wrap360(float deg) {
  float d = std::fmod(deg, 360.0f);
  if (d < 0) d += 360.0f;
  if (d >= 360.0f) d -= 360.0f;
  return d;
}
}  // namespace

glm::mat4 Transform::localToWorld() const {
  glm::mat4 local = glm::translate(glm::mat4(1), localPosition_) * glm::mat4_cast(localRotation_) *
                    glm::scale(glm::mat4(1), localScale_);
  if (const Transform* p = ParentTransform(owner_)) return p->localToWorld() * local;
  return local;
}

void Transform::Invalidate() {
  if (!worldValid_) return;
  worldValid_ = false;
  if (owner_ && childValid_) {
    childValid_ = false;
    for (GameObject* child : owner_->children_) {
      if (child->transform_.worldValid_) child->transform_.Invalidate();
    }
  }
}

inline void Transform::ComposeUnder(const Transform& p) const {
  if (plainPose_ < 0) plainPose_ = Plain(localPosition_) && Plain(localRotation_);
  if (plainScale_ < 0) plainScale_ = Plain(localScale_);
  if (p.worldPlain_ && plainPose_ && plainScale_) {
    worldPosition_ = p.worldPosition_ + localPosition_;
    worldRotation_ = localRotation_;
    worldScale_ = localScale_;
  } else {
    worldPosition_ = p.worldPosition_ + p.worldRotation_ * (p.worldScale_ * localPosition_);
    worldRotation_ = p.worldRotation_ * localRotation_;
    worldScale_ = p.worldScale_ * localScale_;
  }
  worldPlain_ = PlainFrame(worldRotation_, worldScale_);
  worldValid_ = true;
  p.childValid_ = true;
}

void Transform::UpdateWorld() const {
  if (worldValid_) return;
  if (const Transform* p = ParentTransform(owner_)) {
    p->UpdateWorld();
    ComposeUnder(*p);
    return;
  }
  worldPosition_ = localPosition_;
  worldRotation_ = localRotation_;
  worldScale_ = localScale_;
  worldPlain_ = PlainFrame(worldRotation_, worldScale_);
  worldValid_ = true;
}

void Transform::WorldPose(glm::vec3& position, glm::quat& rotation, glm::vec3& scale) const {
  UpdateWorld();
  position = worldPosition_;
  rotation = worldRotation_;
  scale = worldScale_;
}

void Transform::SetPosition(glm::vec3 world) {
  if (const Transform* p = ParentTransform(owner_)) {
    glm::vec3 pp, ps;
    glm::quat pr;
    p->WorldPose(pp, pr, ps);
    PlaceUnder(pp, glm::inverse(pr), ps, world);
  } else {
    localPosition_ = world;
  }
  Touch();
}

void Transform::SetRotation(glm::quat world) {
  if (const Transform* p = ParentTransform(owner_)) {
    localRotation_ = glm::inverse(p->rotation()) * world;
  } else {
    localRotation_ = world;
  }
  Touch();
}

void Transform::PlaceUnder(glm::vec3 parentPosition, glm::quat parentInverse, glm::vec3 parentScale, glm::vec3 world) {
  const glm::vec3 unrotated = parentInverse * (world - parentPosition);
  // A parent squashed to zero on an axis leaves that axis where it was.
  const glm::vec3 ps = parentScale;
  localPosition_ = glm::vec3(ps.x != 0 ? unrotated.x / ps.x : localPosition_.x,
                             ps.y != 0 ? unrotated.y / ps.y : localPosition_.y,
                             ps.z != 0 ? unrotated.z / ps.z : localPosition_.z);
}

void Transform::SetWorldPoseUnlisted(glm::vec3 position, glm::quat rotation) {
  ParentPose parent;
  SetWorldPoseUnlisted(position, rotation, parent);
}

void Transform::SetWorldPoseUnlisted(const glm::vec3& position, const glm::quat& rotation, ParentPose& parent) {
  // SetPosition then SetRotation, sharing the parent's pose and its inverse. A parent
  // whose pose is still valid is as it was: only these writes came between.
  if (const Transform* p = ParentTransform(owner_)) {
    if (parent.parent != p || !p->worldValid_) {
      glm::quat pr;
      p->WorldPose(parent.position, pr, parent.scale);
      parent.inverse = glm::inverse(pr);
      parent.plain = p->worldPlain_;
      parent.parent = p;
    }
    const glm::vec3 local = position - parent.position;
    // A body that does not turn writes back the rotation it holds: what is known of it
    // stands (plainPose_ covers it while it is unchanged).
    const bool kept = plainPose_ == 1 && SameBits(rotation, localRotation_);
    if (parent.plain && (NotPlain(local) | (kept ? 0u : NotPlain(rotation))) == 0u) {
      localPosition_ = local;
      if (!kept) {
        localRotation_ = rotation;
        unitFrame_ = -1;
      }
      plainPose_ = 1;
      ++version_;
      Invalidate();
      if (plainScale_ < 0) plainScale_ = Plain(localScale_);
      if (plainScale_) {
        // What ComposeUnder works out under a plain parent, with what is at hand.
        worldPosition_ = parent.position + local;
        worldRotation_ = rotation;
        worldScale_ = localScale_;
        if (unitFrame_ < 0) unitFrame_ = PlainFrame(rotation, localScale_);
        worldPlain_ = unitFrame_ != 0;
        worldValid_ = true;
        p->childValid_ = true;
      } else {
        ComposeUnder(*p);
      }
      return;
    }
    PlaceUnder(parent.position, parent.inverse, parent.scale, position);
    localRotation_ = parent.inverse * rotation;
    plainPose_ = unitFrame_ = -1;
    ++version_;
    Invalidate();
    // The parent is as it was, so the world pose is known now: worked out here, the
    // reads that follow (a moved body's own code, usually) need not walk up.
    ComposeUnder(*p);
    return;
  }
  localPosition_ = position;
  localRotation_ = rotation;
  plainPose_ = unitFrame_ = -1;
  ++version_;
  Invalidate();
  UpdateWorld();
}

void Transform::Watch(std::vector<Transform*>* changes) {
  changes_ = changes;
  ++watchers_;
}

void Transform::Unwatch() {
  if (watchers_ > 0 && --watchers_ == 0) changes_ = nullptr;
}

namespace {

// glm::angleAxis, on the same sine and cosine everywhere.
glm::quat AngleAxis(float radians, glm::vec3 axis) {
  const float half = radians * 0.5f;
  const float s = maths::Sin(half);
  return glm::quat(maths::Cos(half), axis.x * s, axis.y * s, axis.z * s);
}

}  // namespace

glm::quat Transform::FromEuler(glm::vec3 degrees) {
  const glm::vec3 r = glm::radians(degrees);
  // A turn about the vertical axis alone (a spinning coin) skips the trigonometry of
  // the two zero angles; only +0 exactly, since a -0 would turn out other zero signs.
  static const glm::quat kNoX = AngleAxis(0.0f, glm::vec3(1, 0, 0));
  static const glm::quat kNoZ = AngleAxis(0.0f, glm::vec3(0, 0, 1));
  const bool noX = degrees.x == 0.0f && !std::signbit(degrees.x);
  const bool noZ = degrees.z == 0.0f && !std::signbit(degrees.z);
  return AngleAxis(r.y, glm::vec3(0, 1, 0)) * (noX ? kNoX : AngleAxis(r.x, glm::vec3(1, 0, 0))) *
         (noZ ? kNoZ : AngleAxis(r.z, glm::vec3(0, 0, 1)));
}

namespace {

// R = Ry * Rx * Rz; glm matrices are indexed [column][row].
bool Gimbal(const glm::mat3& m) { return !(std::fabs(m[2][1]) < 0.9999999f); }

float EulerY(const glm::mat3& m) {
  const float y = Gimbal(m) ? maths::Atan2(-m[0][2], m[0][0]) : maths::Atan2(m[2][0], m[2][2]);
  return Wrap360(glm::degrees(y));
}

}  // namespace

glm::vec3 Transform::ToEuler(glm::quat q) {
  const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  const float r12 = m[2][1];
  float x, z;
  if (!Gimbal(m)) {
    x = maths::Asin(-r12);
    z = maths::Atan2(m[0][1], m[1][1]);
  } else {
    x = r12 < 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
    z = 0;
  }
  return {Wrap360(glm::degrees(x)), EulerY(m), Wrap360(glm::degrees(z))};
}

float Transform::ToEulerY(glm::quat q) { return EulerY(glm::mat3_cast(glm::normalize(q))); }

}  // namespace rr
