#pragma once
// One moving piece of a column: a root with a rigid body and a kind tag, and a
// vertical run of segments (its rungs) as children. It picks its own length,
// places itself just above the view, moves with the game's pace and removes
// itself once below the view.
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/BlockPool.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Handle.h"
#include "engine/core/Scene.h"

namespace rr {

class RigidBody;
class BoxCollider;

// Editor values of one ladder kind (scene data under the kind's name).
struct LadderValues {
  int minSize = 1;
  int maxSize = 1;
  float speed = 0;  // own vertical speed in units per second, before pacing
  template <class F>
  void Fields(F&& f) {
    f("minSize", minSize);
    f("maxSize", maxSize);
    f("speed", speed);
  }
};

class Ladder : public Component, public LadderValues {
 public:
  TemplateRef ladderSeg;
  int height = 0;
  int code = 0;  // chunk cell code it was spawned for (set by the generator)
  bool caught = false;  // the player has caught it: its first-catch effect is spent

  void Awake() override;
  void Start() override;
  void FixedUpdate() override;
  void Update() override;
  void OnContact(const Contact& c) override;

  // Chooses the length, allocates the segment slots and places the ladder above the view.
  void Go();
  // Builds the segments.
  virtual void Spawn();
  int GetHeight() const { return height; }
  // Segment i, 0 the highest; null when missing or removed.
  GameObject* Segment(int i) const {
    return i >= 0 && i < static_cast<int>(ladSegs.size()) ? ladSegs[static_cast<size_t>(i)].Get() : nullptr;
  }
  int segmentCount() const { return static_cast<int>(ladSegs.size()); }

 protected:
  // Clones a segment template as a child at a world position; null (logged) without a template.
  GameObject* CloneSegment(const TemplateRef& t, glm::vec3 worldPos, glm::vec3 euler = glm::vec3(0));
  // The end rows of a ladder: their template and their tag (none: left as cloned).
  struct EndRow {
    const TemplateRef& seg;
    const char* tag;
  };
  // Clones rows `from`..height-1 top down, `spacing` apart below the root: the
  // first and last take their end row's template and tag, the others ladderSeg.
  void SpawnRows(float spacing, EndRow first, EndRow last, glm::vec3 euler = glm::vec3(0), int from = 0);
  // Resizes the root box (if any) to span from the highest to the lowest segment.
  void FitRootBox();
  // Camera y + half-height of the main camera (0 + 5 without one).
  float ViewTop() const;
  float ViewBottom() const;

  RigidBody* rb = nullptr;
  // Lists of a ladder's life take their room from the block lists, as the ladder does.
  template <class T>
  using List = std::vector<T, BlockAllocator<T>>;
  List<Ref<GameObject>> ladSegs;

 private:
  // Up to N items in place, any more in a block list: ladders meet one or two at a
  // time, so the lists of a meeting never touch the heap. Order is kept.
  template <class T, size_t N>
  class FewList {
   public:
    bool empty() const { return n_ == 0; }
    size_t size() const { return n_ + more_.size(); }
    T& operator[](size_t i) { return i < N ? place_[i] : more_[i - N]; }
    void push_back(T v) {
      if (n_ < N) {
        place_[n_++] = std::move(v);
      } else {
        more_.push_back(std::move(v));
      }
    }
    // Whether `test` holds for every item, asked in order up to the first that fails.
    template <class Test>
    bool all(Test&& test) {
      for (size_t i = 0; i < n_; ++i) {
        if (!test(place_[i])) return false;
      }
      for (T& item : more_) {
        if (!test(item)) return false;
      }
      return true;
    }
    // Keeps the items `drop` refuses, in order, asking once for each. Most calls
    // drop nothing, so nothing moves before the first item dropped.
    template <class Drop>
    void erase_if(Drop&& drop) {
      const size_t total = size();
      size_t kept = 0;
      while (kept < total && !drop((*this)[kept])) ++kept;
      if (kept == total) return;
      for (size_t i = kept + 1; i < total; ++i) {
        T& item = (*this)[i];
        if (!drop(item)) (*this)[kept++] = std::move(item);
      }
      if (kept >= N) {
        more_.resize(kept - N);
      } else {
        more_.clear();
        for (size_t i = kept; i < n_; ++i) place_[i] = T{};  // let go of what they refer to
        n_ = kept;
      }
    }

   private:
    std::array<T, N> place_{};
    size_t n_ = 0;  // in place
    List<T> more_;  // only while the place is full
  };
  // An end mark taken by touching bodies; it comes back once none of them touches.
  struct LostEnd {
    int index = 0;  // its segment
    std::string tag;
    int takers = 0;
  };
  // A body that took an end, with its box as last found. The takers of both ends
  // share one list, so a step tests them in one pass.
  //
  // Two ladders that meet list each other, and a pair's test gives the same answer
  // from either side. Such entries are linked: the one whose ladder steps first
  // leaves its answer in the other (`told`, stamped with the frame), which takes it
  // in place of testing on its own ladder's first step of that frame. Nothing moves
  // a ladder or changes its box between two ladders' fixed steps of one round: a
  // ladder with a body only sets a target there, and one without tells nothing.
  struct Taker {
    Ref<GameObject> object;
    Ref<BoxCollider> box;
    int end = 0;  // the segment index of the end it took
    Taker* mirror = nullptr;  // the other ladder's entry for this one, while both are listed
    int toldFrame = -1;
    bool told = false;

    Taker() = default;
    Taker(Ref<GameObject> o, int e) : object(std::move(o)), end(e) {}
    Taker(const Taker&) = delete;
    Taker& operator=(const Taker&) = delete;
    Taker(Taker&& o) noexcept { Take(o); }
    Taker& operator=(Taker&& o) noexcept {
      if (this != &o) {
        Unlink();
        Take(o);
      }
      return *this;
    }
    ~Taker() { Unlink(); }
    void Link(Taker& other) {
      mirror = &other;
      other.mirror = this;
    }

   private:
    void Take(Taker& o) {
      object = std::move(o.object);
      box = std::move(o.box);
      end = o.end;
      toldFrame = o.toldFrame;
      told = o.told;
      mirror = o.mirror;
      o.mirror = nullptr;
      if (mirror) mirror->mirror = this;
    }
    void Unlink() {
      if (mirror) mirror->mirror = nullptr;
      mirror = nullptr;
    }
  };
  // What a step's tests share: this ladder's box, where it is, and the frame.
  struct Probe {
    const BoxCollider* mine;
    glm::vec3 center;
    glm::vec3 size;
    int frame;
    bool fresh;  // this ladder's first step this frame: answers told this frame hold
    bool tells;  // this ladder has a body, so it stays put until the round's physics step
  };
  // The object's box as GetComponent finds it; the cache holds while it stays the
  // first live one, which a box added later never changes; FindBox looks again.
  static const BoxCollider* BoxOf(GameObject& object, Ref<BoxCollider>& cache);
  static const BoxCollider* FindBox(GameObject& object, Ref<BoxCollider>& cache);
  static bool Touches(Taker& taker, const Probe& me);
  Probe ProbeAt(glm::vec3 here);
  // Whether every taker still touches this ladder.
  bool TakersStay(const Probe& me);
  // Drops the takers that let go and gives back the ends none holds any more.
  [[gnu::noinline]] void RestoreEnds(const Probe& me);
  // Links a new entry for `other` with that ladder's entry for this one, if it has one.
  void LinkMirror(Taker& taker, GameObject& other);

  glm::vec3 potentialPos{0};
  FewList<LostEnd, 2> lostEnds_;  // a ladder has two ends
  FewList<Taker, 4> takers_;
  Ref<BoxCollider> box_;  // this ladder's own, for Touches
  int steppedFrame_ = -1;  // the frame of this ladder's last fixed step
};

}  // namespace rr
