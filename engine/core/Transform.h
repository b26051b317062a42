#pragma once
// Position, rotation and scale of a scene object, local to its parent.
// Euler angles are degrees, applied z, then x, then y (a roll about the view axis
// first, a turn about the vertical axis last).
#include <cstdint>
#include <vector>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace rr {

class GameObject;

class Transform {
 public:
  explicit Transform(GameObject* owner) : owner_(owner) {}

  glm::vec3 localPosition() const { return localPosition_; }
  glm::quat localRotation() const { return localRotation_; }
  glm::vec3 localScale() const { return localScale_; }
  void SetLocalPosition(glm::vec3 p) { localPosition_ = p; Touch(); }
  void SetLocalRotation(glm::quat q) { localRotation_ = q; Touch(); }
  void SetLocalScale(glm::vec3 s) { localScale_ = s; Touch(); }

  // Read from the cached world pose; only the first read after a change walks up.
  glm::vec3 position() const {
    if (!worldValid_) UpdateWorld();
    return worldPosition_;
  }
  glm::quat rotation() const {
    if (!worldValid_) UpdateWorld();
    return worldRotation_;
  }
  glm::vec3 lossyScale() const {
    if (!worldValid_) UpdateWorld();
    return worldScale_;
  }
  void SetPosition(glm::vec3 world);
  void SetRotation(glm::quat world);

  glm::vec3 eulerAngles() const { return ToEuler(rotation()); }
  glm::vec3 localEulerAngles() const { return ToEuler(localRotation_); }
  void SetEulerAngles(glm::vec3 degrees) { SetRotation(FromEuler(degrees)); }
  void SetLocalEulerAngles(glm::vec3 degrees) { SetLocalRotation(FromEuler(degrees)); }

  // Moves along the object's own axes (rotated by its world rotation).
  void Translate(glm::vec3 local) { SetPosition(position() + rotation() * local); }
  // Rotates about the object's own axes by Euler degrees.
  void Rotate(glm::vec3 degrees) { SetLocalRotation(localRotation_ * FromEuler(degrees)); }

  glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
  glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }
  glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }

  glm::mat4 localToWorld() const;
  // World position, rotation and scale in one walk up the parents.
  void WorldPose(glm::vec3& position, glm::quat& rotation, glm::vec3& scale) const;

  // Bumped on every change to this transform; physics uses it to notice teleports.
  uint32_t version() const { return version_; }

  // A watched transform lists itself in changes on its first change after the
  // watcher called Seen, so physics never scans transforms that stayed put. Each
  // Watch counts once; the last Unwatch stops the listing.
  void Watch(std::vector<Transform*>* changes);
  void Unwatch();
  bool listed() const { return listed_; }
  bool watched() const { return changes_ != nullptr; }
  void Seen() { listed_ = false; }
  GameObject* gameObject() const { return owner_; }
  // SetPosition then SetRotation as one change that the watcher made itself: the
  // version moves on, nothing is listed.
  void SetWorldPoseUnlisted(glm::vec3 position, glm::quat rotation);
  // What that needs of the parent, kept while siblings are written one after another.
  struct ParentPose {
    const Transform* parent = nullptr;
    glm::vec3 position{0};
    glm::vec3 scale{1};
    glm::quat inverse{1, 0, 0, 0};
    bool plain = false;  // the identity rotation and unit scale, exactly
  };
  // The same for a run of such writes sharing one ParentPose; nothing else may change
  // transforms between them.
  void SetWorldPoseUnlisted(const glm::vec3& position, const glm::quat& rotation, ParentPose& parent);

  static glm::quat FromEuler(glm::vec3 degrees);
  // Angles in [0, 360).
  static glm::vec3 ToEuler(glm::quat q);
  // ToEuler(q).y alone.
  static float ToEulerY(glm::quat q);

 private:
  void Touch() {
    ++version_;
    plainPose_ = plainScale_ = unitFrame_ = -1;
    if (changes_ && !listed_) {
      listed_ = true;
      changes_->push_back(this);
    }
    Invalidate();
  }
  // Sets the local position that puts this transform at world under that parent pose.
  void PlaceUnder(glm::vec3 parentPosition, glm::quat parentInverse, glm::vec3 parentScale, glm::vec3 world);
  // Marks this transform's world pose and its children's as stale.
  void Invalidate();
  // The world pose, computed on first use after a change here or above.
  void UpdateWorld() const;
  // The world pose from the local one under a parent whose world pose is valid.
  void ComposeUnder(const Transform& parent) const;
  GameObject* owner_;
  glm::vec3 localPosition_{0};
  glm::quat localRotation_{1, 0, 0, 0};
  glm::vec3 localScale_{1};
  uint32_t version_ = 0;
  uint32_t watchers_ = 0;
  bool listed_ = false;
  std::vector<Transform*>* changes_ = nullptr;
  // A valid pose implies valid parents' poses, so Invalidate stops at a stale one.
  mutable bool worldValid_ = false;
  mutable bool worldPlain_ = false;  // world rotation the identity and scale one, exactly
  mutable bool childValid_ = false;  // a child's world pose may be valid: Invalidate must walk them
  // Whether the local pose and scale are finite with no negative zeros (see UpdateWorld); -1 until known.
  mutable int8_t plainPose_ = -1;
  mutable int8_t plainScale_ = -1;
  // Whether the local rotation is the identity and the scale one, exactly; -1 until known.
  mutable int8_t unitFrame_ = -1;
  mutable glm::vec3 worldPosition_{0};
  mutable glm::quat worldRotation_{1, 0, 0, 0};
  mutable glm::vec3 worldScale_{1};
  friend class GameObject;
};

}  // namespace rr
