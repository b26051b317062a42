#include "ladders/Ladder.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/RigidBody.h"
#include "engine/render/Camera.h"
#include "game/Layers.h"
#include "game/RandomStreams.h"
#include "game/RunState.h"

namespace rr {

namespace {
// Root bodies on this layer untag the ends of ladders they touch.
// Half a rung and a hair: boxes of ladders that meet end to end overlap.
constexpr float kEndReach = 0.26f;
}  // namespace

void Ladder::Awake() { Go(); }

void Ladder::Start() {
  Spawn();
  FitRootBox();
}

float Ladder::ViewTop() const {
  const Camera* cam = gameObject().scene().mainCamera;
  return cam ? cam->gameObject().transform().position().y + cam->orthographicSize : 5.0f;
}

float Ladder::ViewBottom() const {
  const Camera* cam = gameObject().scene().mainCamera;
  return cam ? cam->gameObject().transform().position().y - cam->orthographicSize : -5.0f;
}

void Ladder::Go() {
  float span = static_cast<float>(maxSize - minSize + 1);
  if (!gameObject().CompareTag("Snake")) {
    const float cs = RunState::Current().comboSpeed;
    span += 0.25f * static_cast<float>(static_cast<int>(cs));
  }
  const float r = RandomStreams::RandomThread(Stream::Misc);
  height = minSize + static_cast<int>(r * span);
  if (height < 1) {
    Log::Warning(Str("Ladder ", gameObject().name, ": length ", height, " from minSize ", minSize, " maxSize ", maxSize,
                     "; using 1"));
    height = 1;
  }
  ladSegs.assign(static_cast<size_t>(height), Ref<GameObject>());
  rb = gameObject().GetComponent<RigidBody>();
  glm::vec3 p = transform().position();
  p.y = ViewTop() + 0.5f * static_cast<float>(height);
  transform().SetPosition(p);
  potentialPos = p;
}

GameObject* Ladder::CloneSegment(const TemplateRef& t, glm::vec3 worldPos, glm::vec3 euler) {
  if (!t) {
    Log::Error(Str("Ladder ", gameObject().name, ": missing segment template"));
    return nullptr;
  }
  return scene().Clone(t, worldPos, Transform::FromEuler(euler), &gameObject());
}

void Ladder::SpawnRows(float spacing, EndRow first, EndRow last, glm::vec3 euler, int from) {
  const glm::vec3 root = transform().position();
  for (int row = from; row < height; ++row) {
    const EndRow* end = row == from ? &first : row == height - 1 ? &last : nullptr;
    const glm::vec3 at = root - glm::vec3(0, spacing * static_cast<float>(row), 0);
    GameObject* seg = CloneSegment(end ? end->seg : ladderSeg, at, euler);
    if (seg && end && end->tag) seg->tag = end->tag;
    ladSegs[static_cast<size_t>(row)] = seg;
  }
}

void Ladder::Spawn() { SpawnRows(0.5f, {ladderSeg, "Top"}, {ladderSeg, "Bot"}); }

void Ladder::FitRootBox() {
  BoxCollider* box = gameObject().GetComponent<BoxCollider>();
  if (!box) return;
  bool any = false;
  float top = 0;
  float bottom = 0;
  for (const auto& s : ladSegs) {
    if (GameObject* o = s.Get()) {
      const float y = o->transform().localPosition().y;
      top = any ? std::max(top, y) : y;
      bottom = any ? std::min(bottom, y) : y;
      any = true;
    }
  }
  if (!any) return;
  box->SetBox(glm::vec3(box->center.x, 0.5f * (top + bottom), box->center.z),
              glm::vec3(box->size.x, top - bottom + 2 * kEndReach, box->size.z));
}

void Ladder::FixedUpdate() {
  GameObject& self = gameObject();
  const glm::vec3 here = self.transform().position();
  if (!takers_.empty()) {
    const Probe me = ProbeAt(here);
    if (!TakersStay(me)) RestoreEnds(me);
  }
  const RunState& run = RunState::Current();
  const float ts = run.tutorialSpeed;
  const float cs = run.comboSpeed;
  const glm::vec3 p = here + glm::vec3(0, ts * (speed - cs) * self.scene().time.deltaTime, 0);
  potentialPos = p;
  if (rb) {
    rb->MovePosition(p);
  } else {
    self.transform().SetPosition(p);
  }
}

void Ladder::Update() {
  if (RunState::Current().isPaused) return;
  if (potentialPos.y < ViewBottom() - 2) gameObject().scene().Destroy(&gameObject());
}

void Ladder::OnContact(const Contact& c) {
  if (!c.other || c.other->layer != ROOT_LAYER || ladSegs.empty()) return;
  const int index = c.other->transform().position().y > transform().position().y ? 0 : height - 1;
  GameObject* end = Segment(index);
  if (!end) return;
  LostEnd* lost = nullptr;
  for (size_t i = 0; i < lostEnds_.size() && !lost; ++i) {
    if (lostEnds_[i].index == index) lost = &lostEnds_[i];
  }
  if (!lost) {
    lostEnds_.push_back(LostEnd{index, end->tag, 0});
    lost = &lostEnds_[lostEnds_.size() - 1];
  }
  // Every box of a meeting reports its own contact: list each body once.
  bool listed = false;
  for (size_t i = 0; i < takers_.size() && !listed; ++i) {
    listed = takers_[i].end == index && takers_[i].object == c.other;
  }
  if (!listed) {
    takers_.push_back(Taker(c.other, index));
    LinkMirror(takers_[takers_.size() - 1], *c.other);
    ++lost->takers;
  }
  end->tag = "Untagged";
}

void Ladder::LinkMirror(Taker& taker, GameObject& other) {
  Ladder* peer = other.GetComponent<Ladder>();
  if (!peer || peer == this) return;
  GameObject* self = &gameObject();
  for (size_t i = 0; i < peer->takers_.size(); ++i) {
    Taker& t = peer->takers_[i];
    if (!t.mirror && t.object == self) {
      taker.Link(t);
      return;
    }
  }
}

inline const BoxCollider* Ladder::BoxOf(GameObject& object, Ref<BoxCollider>& cache) {
  const BoxCollider* box = cache.Get();
  return box && !box->destroyPending() ? box : FindBox(object, cache);
}

const BoxCollider* Ladder::FindBox(GameObject& object, Ref<BoxCollider>& cache) {
  BoxCollider* box = object.GetComponent<BoxCollider>();
  cache = box;
  return box;
}

// Whether a taker still exists and its box still overlaps this ladder's box, as
// `me` has it: unless its mirror has told this step's answer already.
inline bool Ladder::Touches(Taker& taker, const Probe& me) {
  if (me.fresh && taker.toldFrame == me.frame) return taker.told;
  // Components go with their object, so a box still live answers for its object too.
  const BoxCollider* theirs = taker.box.Get();
  GameObject* other = nullptr;
  if (theirs && !theirs->destroyPending()) {
    other = &theirs->gameObject();
  } else {
    other = taker.object.Get();
    if (!other) return false;
    theirs = FindBox(*other, taker.box);
  }
  // Without boxes to compare, a body that still exists is taken to still touch.
  if (!me.mine || !theirs) return true;
  const glm::vec3 b = other->transform().position() + theirs->center;
  const glm::vec3 reach = 0.5f * (me.size + theirs->size);
  // The same floats from the other side: a + b == b + a and |x - y| == |y - x|.
  const bool touches = std::abs(me.center.x - b.x) <= reach.x && std::abs(me.center.y - b.y) <= reach.y &&
                       std::abs(me.center.z - b.z) <= reach.z;
  if (Taker* m = taker.mirror; m && me.tells) {
    m->toldFrame = me.frame;
    m->told = touches;
  }
  return touches;
}

Ladder::Probe Ladder::ProbeAt(glm::vec3 here) {
  const BoxCollider* mine = BoxOf(gameObject(), box_);
  const int frame = scene().time.frameCount;
  const bool fresh = steppedFrame_ != frame;
  steppedFrame_ = frame;
  return Probe{mine, mine ? here + mine->center : glm::vec3(0), mine ? mine->size : glm::vec3(0), frame, fresh,
               rb != nullptr};
}

// Ladders in a column meet end to end, so most have a taker or two every step, and
// nearly every step they all still touch: this pass only tests. Its effects are a
// box found again and answers told, so RestoreEnds asking again is harmless.
bool Ladder::TakersStay(const Probe& me) {
  return takers_.all([&](Taker& t) { return Touches(t, me); });
}

// Ladders of different speeds in one column overlap while one overtakes the other;
// once apart, each gets back the ends the meeting took.
void Ladder::RestoreEnds(const Probe& me) {
  bool returned = false;
  takers_.erase_if([&](Taker& t) {
    if (Touches(t, me)) return false;
    for (size_t i = 0; i < lostEnds_.size(); ++i) {
      LostEnd& e = lostEnds_[i];
      if (e.index != t.end || --e.takers > 0) continue;
      if (GameObject* seg = Segment(e.index)) seg->tag = e.tag;
      returned = true;
    }
    return true;
  });
  if (returned) lostEnds_.erase_if([](const LostEnd& e) { return e.takers == 0; });
}

}  // namespace rr
