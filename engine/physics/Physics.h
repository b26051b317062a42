#pragma once
// A kinematic 3D physics world for a few hundred boxes: no forces, no collision
// response. Bodies move only to targets set by game code; the world reports when
// two colliders start to touch and answers ray casts against layers.
//
// Units are world units. Everything runs on the main thread.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

namespace rr {

// Handles are a slot index and a generation; a default handle (generation 0) is
// none. A handle to something destroyed stays stale forever: every call taking it
// is a no-op or returns false/empty.
struct BodyId {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool IsNone() const { return generation == 0; }
  explicit operator bool() const { return generation != 0; }
  auto operator<=>(const BodyId&) const = default;
};

struct ColliderId {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool IsNone() const { return generation == 0; }
  explicit operator bool() const { return generation != 0; }
  auto operator<=>(const ColliderId&) const = default;
};

constexpr int kLayerCount = 32;
using LayerMask = uint32_t;
constexpr LayerMask kAllLayers = 0xffffffffu;

// A box collider. center and size are in the collider object's own space; the
// object's pose is given relative to its parent frame: the body when there is one,
// the world otherwise. The world box is the axis-aligned box around the rotated
// box: exact for rotations that map axes to axes (quarter turns, half turns), a
// little larger for others (a spinning coin grows and shrinks as it turns).
struct BoxDesc {
  glm::vec3 center{0.0f};
  glm::vec3 size{1.0f};
  glm::vec3 localPosition{0.0f};
  glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 localScale{1.0f};
  int layer = 0;  // 0..31; anything else falls back to 0
  bool isTrigger = false;
  uint64_t userData = 0;  // the owner's handle, handed back in contacts and hits
};

struct Aabb {
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
};

// Two colliders that started to touch in the last Step. colliderA < colliderB.
struct ContactPair {
  ColliderId colliderA;
  ColliderId colliderB;
  BodyId bodyA;  // none for a static collider
  BodyId bodyB;
  uint64_t userDataA = 0;
  uint64_t userDataB = 0;
  bool isTrigger = false;  // either collider is a trigger
};

struct RayHit {
  ColliderId collider;
  BodyId body;
  uint64_t userData = 0;
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};  // face entered; -direction for a ray that starts inside
  float distance = 0.0f;
};

class PhysicsWorld {
 public:
  PhysicsWorld();

  // --- Bodies (kinematic only) ---
  BodyId CreateBody(glm::vec3 position, glm::quat rotation, uint64_t userData = 0);
  // Also destroys the body's colliders; their pairs are dropped without a report.
  void DestroyBody(BodyId body);
  bool IsValid(BodyId body) const;
  // Targets take effect in the next Step(); the last call before it wins.
  bool MovePosition(BodyId body, glm::vec3 target);
  bool MoveRotation(BodyId body, glm::quat target);
  // Teleport now; cancels targets still pending, so the latest intention wins.
  bool SetBodyPose(BodyId body, glm::vec3 position, glm::quat rotation);
  glm::vec3 BodyPosition(BodyId body) const;  // zero for a stale handle
  glm::quat BodyRotation(BodyId body) const;  // identity for a stale handle
  uint64_t BodyUserData(BodyId body) const;

  // --- Colliders ---
  // body may be none: the collider is static and its pose in desc is a world pose.
  ColliderId CreateBox(BodyId body, const BoxDesc& desc);
  void DestroyCollider(ColliderId collider);
  bool IsValid(ColliderId collider) const;
  // Pose relative to the parent frame (the body, or the world for a static one).
  bool SetColliderLocalPose(ColliderId collider, glm::vec3 position, glm::quat rotation, glm::vec3 scale);
  // World pose; for a collider on a body it is stored relative to the body's current pose.
  bool SetColliderPose(ColliderId collider, glm::vec3 position, glm::quat rotation, glm::vec3 scale);
  // Moves the collider onto another body (or none) with a pose relative to it.
  bool SetColliderBody(ColliderId collider, BodyId body, glm::vec3 localPosition, glm::quat localRotation,
                       glm::vec3 localScale);
  bool SetBox(ColliderId collider, glm::vec3 center, glm::vec3 size);
  bool SetTrigger(ColliderId collider, bool isTrigger);
  bool SetLayer(ColliderId collider, int layer);  // false (and unchanged) outside 0..31
  BodyId ColliderBody(ColliderId collider) const;
  uint64_t ColliderUserData(ColliderId collider) const;
  int ColliderLayer(ColliderId collider) const;  // -1 for a stale handle
  bool IsTrigger(ColliderId collider) const;
  // The world box as of now (pending kinematic targets not applied).
  std::optional<Aabb> ColliderBounds(ColliderId collider);

  // --- Simulation ---
  // Applies the kinematic targets, updates the world boxes and returns the pairs that
  // began touching in this step, sorted by (colliderA, colliderB). Boxes that merely
  // touch (a shared face, edge or corner) are in contact. Pairs that never report:
  // two colliders of the same body, two static colliders, layers ignored for each
  // other. Triggers take part like solids; the pair tells whether one was a trigger.
  const std::vector<ContactPair>& Step();
  const std::vector<ContactPair>& NewContacts() const { return newContacts_; }
  // Bodies that a kinematic target moved in the last Step(), by index, with their new
  // poses, for syncing transforms back. Teleports are not listed: the caller made them.
  struct MovedBody {
    BodyId id;
    uint64_t userData = 0;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  };
  std::span<const MovedBody> MovedBodies() const { return {movedBodies_.data(), movedCount_}; }

  // --- Layers ---
  void IgnoreLayerCollision(int a, int b, bool ignore = true);  // symmetric
  bool GetIgnoreLayerCollision(int a, int b) const;
  bool SetLayerName(int layer, std::string_view name);
  int NameToLayer(std::string_view name) const;  // -1 when unknown
  std::string LayerToName(int layer) const;      // empty when unnamed
  LayerMask GetMask(std::initializer_list<std::string_view> names) const;  // unknown names add nothing

  // --- Queries ---
  // Nearest collider on a layer in layerMask along the ray, within maxDistance
  // (unlimited by default). Triggers are hit too. A ray that starts inside a box hits
  // it at distance 0. A zero or non-finite direction hits nothing. Ties go to the
  // lower collider id. Sees teleports at once, kinematic targets after Step().
  std::optional<RayHit> Raycast(glm::vec3 origin, glm::vec3 direction, LayerMask layerMask,
                                float maxDistance = std::numeric_limits<float>::infinity());

  size_t BodyCount() const { return liveBodies_; }
  size_t ColliderCount() const { return liveColliders_; }

 private:
  struct Body {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 targetPosition{0.0f};
    glm::quat targetRotation{1.0f, 0.0f, 0.0f, 0.0f};
    uint64_t userData = 0;
    uint32_t generation = 0;
    bool alive = false;
    bool hasTargetPosition = false;
    bool hasTargetRotation = false;
    bool pending = false;  // listed in pending_
    bool turned = false;   // rotation is not the identity
    bool unionDirty = false;  // listed in unionDirty_: its riders changed
    // Every collider ready, the ones in the pair sweep listed in quickPairs: a move
    // without a turn need not look at the others (a ladder's rungs).
    bool quick = false;
    uint8_t quickCount = 0;
    uint32_t quickPairs[4] = {};
    glm::mat3 turn{1.0f};  // |rotation matrix| with quarter turns snapped, for boxes
    std::vector<uint32_t> colliders;
    // Its riders' boxes together, from its position along the sweep's axes, and their
    // entry in rays_ (-1 while it has none).
    int raySlot = -1;
    LayerMask riderLayers = 0;
    float riderLo[3] = {0.0f, 0.0f, 0.0f};
    float riderHi[3] = {0.0f, 0.0f, 0.0f};
    float riderReach[3] = {0.0f, 0.0f, 0.0f};  // the largest magnitude of either, for the margin
    float entryAt[3] = {0.0f, 0.0f, 0.0f};  // its position along the sweep's axes when its entry was written
  };
  struct Collider {
    BodyId body;
    glm::vec3 center{0.0f};
    glm::vec3 size{1.0f};
    glm::vec3 localPosition{0.0f};
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale{1.0f};
    glm::vec3 frameCenter{0.0f};  // the box in the parent frame (body or world)
    glm::vec3 frameExtent{0.0f};
    uint64_t userData = 0;
    uint32_t generation = 0;
    int layer = 0;
    bool isTrigger = false;
    bool alive = false;
    bool shapeDirty = true;  // frameCenter/frameExtent are stale
    bool turnDirty = true;   // offset/extent are stale: the shape or the body's rotation changed
    glm::vec3 offset{0.0f};  // the box centre from the body's position, along world axes
    glm::vec3 extent{0.0f};  // half extents along world axes
    bool dirty = false;   // listed in dirty_
  };
  // Where a collider's box is kept. Colliders that can meet something are in the pair
  // sweep; the others serve ray casts only: a static one, or one whose box could
  // overflow, has its own entry in the ray sweep; the rest ride their body, whose one
  // entry in the ray sweep covers them all, so a moving ladder's rungs cost nothing
  // per step.
  enum class Place : uint8_t { None, Pair, Ray, Rider };
  // What a moved body's step needs of each of its colliders, kept together: the box
  // along the sweep's axes (sweep axis, bin axis, the other) relative to the body.
  struct Hot {
    float offset[3];
    float extent[3];
    int slot = -1;       // its entry in sweep_ or rays_; -1 while it has none
    Place place = Place::None;
    uint8_t layer = 0;
    bool ready = false;  // on a body, not dirty, offset and extent current and far from overflowing
  };
  // One entry of a sorted sweep list, copied out of Collider for a tight loop.
  struct SweepEntry {
    float lo, hi;      // on the sweep axis
    float lo1, hi1;    // on the next axis
    float lo2, hi2;    // on the one after
    uint32_t collider;  // in rays_, kBodyEntry | body index for a body's riders
    uint32_t body;      // index + 1, 0 for static
    uint32_t layer;     // in rays_, a mask of layers
    // Its strips in the pair sweep, kept while its box along the bin axis and the strips'
    // layout stay as they are; kStale to be worked out anew.
    uint8_t strip0 = kStale;
    uint8_t strip1 = 0;
  };
  static constexpr uint8_t kStale = 0xff;
  static constexpr uint32_t kBodyEntry = 0x80000000u;
  // Two collider indices, lower one in the high half. Destroying a collider purges its
  // pairs, so a reused index never inherits a pair.
  using PairKey = uint64_t;

  Body* GetBody(BodyId id);
  const Body* GetBody(BodyId id) const;
  Collider* GetCollider(ColliderId id);
  const Collider* GetCollider(ColliderId id) const;
  ColliderId IdOf(uint32_t collider) const { return {collider, colliders_[collider].generation}; }
  void MarkDirty(uint32_t collider);
  void MarkShapeDirty(uint32_t collider);
  void SetRotation(Body& body, glm::quat rotation);
  void MarkBodyDirty(const Body& body);
  void MarkBodyTurned(Body& body);
  void MarkPending(uint32_t body);
  void Detach(uint32_t collider);
  // The world box; returns whether it is finite.
  bool ComputeBox(Collider& c, Aabb& box) const;
  void TurnBox(Collider& c) const;  // offset and extent anew
  // Also refreshes the collider's Hot along the current axes.
  void WriteEntry(SweepEntry& e, uint32_t collider, const Aabb& box);
  bool SetHot(uint32_t collider);  // returns whether its box is far from overflowing
  void Reslot(const SweepEntry& e, int slot);
  // Sorts a list by lo (from scratch when fresh), renumbering its slots; returns the
  // largest extent along the sweep axis.
  float SortList(std::vector<SweepEntry>& list, bool fresh, bool reslot);
  void File(uint32_t collider, const Aabb* box);  // files a fresh collider; box is null when not finite
  void Unfile(uint32_t collider);  // takes it out of wherever it is kept
  void MarkUnion(uint32_t body);
  void UpdateUnion(uint32_t body);
  void WriteBodyEntry(Body& body, SweepEntry& e) const;
  bool Binnable(int layer) const { return ignore_[layer] != 0xffffffffu; }
  void MoveBody(uint32_t body);  // applies its kinematic targets in a step
  // Brings world boxes and the sweep list up to date.
  void Flush();
  void ChooseAxes();
  void BuildBins();
  int BinOf(float v) const {
    const float f = (v - binLo_) * binScale_;
    return f <= 0.0f ? 0 : f >= float(binCount_ - 1) ? binCount_ - 1 : int(f);
  }

  std::vector<Body> bodies_;
  std::vector<Collider> colliders_;
  std::vector<Hot> hot_;  // by collider index
  std::vector<std::vector<uint32_t>> spareLists_;  // collider lists with room, for new body slots
  std::vector<uint32_t> freeBodies_;
  std::vector<uint32_t> freeColliders_;
  std::vector<uint32_t> destroying_;
  size_t liveBodies_ = 0;
  size_t liveColliders_ = 0;

  std::vector<uint32_t> pending_;  // bodies with kinematic targets, unless pendingWalk_
  bool pendingWalk_ = false;       // too many for a list: the step finds them by their flag
  std::vector<uint32_t> dirty_;    // colliders whose world box is stale
  bool sweepHoles_ = false;        // entries of destroyed colliders wait in sweep_
  bool rayHoles_ = false;          // and in rays_
  std::vector<uint32_t> unionDirty_;  // bodies whose riders changed
  bool unsorted_ = false;          // entries were rewritten in place since the last sort

  static constexpr int kMaxBins = 64;
  static constexpr uint64_t kAxisInterval = 16;  // steps between axis choices
  uint64_t stepCount_ = 0;
  int axis_ = 1;                  // sweep axis
  int binAxis_ = 0;               // strips of the sweep are cut along this axis
  bool resort_ = false;           // an axis or a layer's reach changed: file every collider anew
  // Colliders with finite boxes that can meet something, sorted by box.min[axis_], kept
  // from step to step: only moved boxes are rewritten, and the nearly sorted list is
  // insertion sorted.
  std::vector<SweepEntry> sweep_;
  float maxExtent_ = 0.0f;        // largest box extent along axis_, for range queries
  std::vector<SweepEntry> rays_;  // the same for what only ray casts see
  float rayMaxExtent_ = 0.0f;
  bool layoutDue_ = true;  // the strips' layout is worked out anew in the next BuildBins
  bool stripsDirty_ = true;  // an entry's strips are stale: the strips are counted anew
  size_t stripsCounted_ = 0;  // sweep_'s size when they were last counted
  bool stripsMoved_ = false;  // a box moved across strips: stripSizes_ were kept up to date
  int stripSizes_[kMaxBins] = {};
  int binCount_ = 1;
  float binLo_ = 0.0f;
  float binScale_ = 0.0f;
  std::vector<int> binStart_;      // binned_ range of each strip
  std::vector<uint32_t> binned_;   // sweep_ indices per strip, in sweep order

  std::vector<PairKey> touching_;  // pairs touching after the last Step, sorted
  std::vector<PairKey> scratch_;
  std::vector<ContactPair> newContacts_;
  std::vector<MovedBody> movedBodies_;  // the first movedCount_ of them
  size_t movedCount_ = 0;

  uint32_t ignore_[kLayerCount] = {};  // bit b of ignore_[a]: layers a and b ignore each other
  std::string layerNames_[kLayerCount];
};

// Called for every moving body every step: kept where callers can inline them.
inline PhysicsWorld::Body* PhysicsWorld::GetBody(BodyId id) {
  if (id.generation == 0 || id.index >= bodies_.size()) return nullptr;
  Body& b = bodies_[id.index];
  return (b.alive && b.generation == id.generation) ? &b : nullptr;
}

inline void PhysicsWorld::MarkPending(uint32_t body) {
  Body& b = bodies_[body];
  if (b.pending) return;
  b.pending = true;
  // Past an eighth of the slots the step walks them all instead of sorting a list.
  if (pendingWalk_) return;
  if ((pending_.size() + 1) * 8 < bodies_.size()) {
    pending_.push_back(body);
  } else {
    pendingWalk_ = true;
  }
}

inline bool PhysicsWorld::MovePosition(BodyId id, glm::vec3 target) {
  Body* b = GetBody(id);
  // Finite without a branch per coordinate: x - x is 0 for a finite x, NaN otherwise.
  const glm::vec3 zero = target - target;
  if (!b || !(zero.x + zero.y + zero.z == 0.0f)) return false;
  b->targetPosition = target;
  b->hasTargetPosition = true;
  MarkPending(id.index);
  return true;
}

}  // namespace rr
