#include "player/Bot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "engine/core/Application.h"
#include "engine/core/Bits.h"
#include "engine/physics/BoxCollider.h"
#include "camera/CameraScroller.h"
#include "engine/render/Camera.h"
#include "game/GameManager.h"
#include "game/GameMode.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "player/ClimberRules.h"
#include "player/MovementController.h"
#include "player/WindowsMovementController.h"

namespace rr {
namespace {

constexpr float kHalfWidth = 0.4f;
// Frames after which a choice may jump: now, then ever coarser.
constexpr int kWaits[] = {0, 3, 6, 10, 15, 20, 28, 36, 48, 60, 75, 90};
// A touch swipe jumps when its 0.07 s sample closes, five frames after the finger goes down.
constexpr int kTouchLatency = 5;

}  // namespace

void Bot::Collect(Scene& scene, const MovementController& mc) {
  spans_.clear();
  found_.clear();
  columnStart_.fill(0);
  slices_ = (std::max(horizon, 0) + kSliceFrames - 1) / kSliceFrames;
  cells_.assign(static_cast<size_t>(slices_) * kColumns, Cell{});
  bandStart_.clear();
  bandEntries_.clear();
  GameManager* gm = GameManager::instance;
  LadderGenerator* gen = gm ? gm->ladderGenerator.Get() : nullptr;
  GameObject* ladders = gen ? &gen->gameObject() : nullptr;
  if (!ladders) {
    if (const GameMode* mode = scene.FindComponent<GameMode>()) ladders = mode->LadderParent();
  }
  if (!gm || !ladders) return;
  dt_ = scene.time.fixedDeltaTime > 0 ? scene.time.fixedDeltaTime : 1.0f / 60.0f;
  ts_ = gm->tutorialSpeed;
  cs_ = gm->comboSpeed;
  move_ = mc;
  grabbed_ = mc.grabbed;
  flipped_ = mc.flipped;
  fall_ = dynamic_cast<const WindowsMovementController*>(&mc) ? climber::KEYS_FALL_THRESHOLD
                                                                : climber::TOUCH_FALL_THRESHOLD;
  pull_ = climber::AirPull(ts_, grabbed_);
  camY_ = -1e9f;
  intro_ = false;
  if (Camera* cam = scene.mainCamera) {
    camY_ = cam->transform().position().y;
    camHalf_ = cam->orthographicSize;
    scrollY_ = 0.43f * camHalf_;
    if (const auto* scroller = cam->gameObject().GetComponent<CameraScroller>()) {
      intro_ = !scroller->moved;
      camY_ = std::max(camY_, scroller->maxY);
    }
  }
  camRise_ = 0.25f * ts_;
  const float camBottom = camY_ - camHalf_;

  const float py = mc.transform().position().y;
  // The memo follows the children's order, in which ladders only come and go. A
  // ladder's rungs keep their place in rungMemo_; a new ladder's go at its end, and
  // once more than half of it is left behind the kept ones close up.
  ladderMemoNext_.clear();
  size_t cursor = 0, kept = 0;
  for (GameObject* child : ladders->children()) {
    if (child->destroyPending()) continue;
    const LadderMemo* was = nullptr;
    for (size_t i = cursor; i < ladderMemo_.size(); ++i) {
      if (ladderMemo_[i].object == child) {
        was = &ladderMemo_[i];
        cursor = i + 1;
        break;
      }
    }
    if (was && was->tree != child->treeVersion()) was = nullptr;
    const Ladder* l = was ? was->ladder : child->GetComponent<Ladder>();
    if (!l || l->segmentCount() == 0) continue;
    glm::vec3 root, rootScale;
    glm::quat rootRotation;
    child->transform().WorldPose(root, rootRotation, rootScale);
    const int count = l->segmentCount();
    if (was && (was->count != count || std::memcmp(&was->rotation, &rootRotation, sizeof rootRotation) != 0 ||
                std::memcmp(&was->scale, &rootScale, sizeof rootScale) != 0)) {
      was = nullptr;
    }
    LadderMemo memo;
    memo.object = child;
    memo.tree = child->treeVersion();
    memo.ladder = l;
    memo.rotation = rootRotation;
    memo.scale = rootScale;
    memo.count = count;
    if (was) {
      memo.first = was->first;
    } else {
      memo.first = static_cast<int>(rungMemo_.size());
      rungMemo_.resize(rungMemo_.size() + static_cast<size_t>(count));
    }
    kept += static_cast<size_t>(count);
    ladderMemoNext_.push_back(memo);
    RungMemo* const rungs = rungMemo_.data() + memo.first;
    float low = 0, high = 0, topLow = 1, topHigh = 0;
    bool any = false;
    for (int i = 0; i < count; ++i) {
      GameObject* seg = l->Segment(i);
      RungMemo& rung = rungs[i];
      if (!seg) {
        rung.object = nullptr;
        continue;
      }
      const Transform& st = seg->transform();
      if (rung.object != seg || rung.tree != seg->treeVersion() || rung.pose != st.version()) {
        rung.object = seg;
        rung.tree = seg->treeVersion();
        rung.pose = st.version();
        rung.box = seg->GetComponent<BoxCollider>();
        rung.child = seg->parent() == child;
        rung.offset = (rootRotation * (rootScale * st.localPosition())).y;
      }
      const float half = rung.box ? 0.5f * rung.box->size.y : 0.25f;
      // A rung under the root is placed as Transform places a child, without the
      // rest of its pose: the root moved, so every rung's pose is stale.
      const float y = (rung.child ? root.y + rung.offset : st.position().y) - root.y;
      low = any ? std::min(low, y - half) : y - half;
      high = any ? std::max(high, y + half) : y + half;
      any = true;
      if (seg->CompareTag("Top")) {
        topLow = y - half;
        topHigh = y + half;
      }
    }
    // Ladders far above or already below the view do not matter for the next few seconds.
    if (!any || root.y + low > py + 12.0f || root.y + high < camBottom - 4.0f) continue;
    Span s;
    s.ladder = l;
    s.x = root.x;
    s.y = root.y;
    s.low = low;
    s.high = high;
    s.topLow = topLow;
    s.topHigh = topHigh;
    s.speed = l->speed;
    s.vy = ts_ * (l->speed - cs_);
    s.snake = child->CompareTag("Snake");
    s.slide = child->CompareTag("slide");
    s.rest = climber::RestY(0.0f, s.snake, l->height);
    s.climb[0] = climber::ClimbStep(move_, dt_, ts_, cs_, -1, s.speed, grabbed_);
    s.climb[1] = climber::ClimbStep(move_, dt_, ts_, cs_, 1, s.speed, grabbed_);
    s.column = std::clamp(LadderGenerator::ColumnOf(s.x), 0, kColumns - 1);
    found_.push_back(s);
  }
  ladderMemo_.swap(ladderMemoNext_);
  if (rungMemo_.size() > 2 * kept + 64) {
    rungMemoNext_.clear();
    for (LadderMemo& m : ladderMemo_) {
      const auto from = rungMemo_.begin() + m.first;
      m.first = static_cast<int>(rungMemoNext_.size());
      rungMemoNext_.insert(rungMemoNext_.end(), from, from + m.count);
    }
    rungMemo_.swap(rungMemoNext_);
  }
  // By column, in the children's order within each: a counting sort.
  for (const Span& s : found_) ++columnStart_[static_cast<size_t>(s.column) + 1];
  for (int c = 0; c < kColumns; ++c) columnStart_[c + 1] += columnStart_[c];
  std::array<int, kColumns> next;
  std::copy_n(columnStart_.begin(), kColumns, next.begin());
  spans_.resize(found_.size());
  for (const Span& s : found_) spans_[static_cast<size_t>(next[static_cast<size_t>(s.column)]++)] = s;
  for (int c = 0; c < kColumns; ++c) {
    const auto first = spans_.begin() + columnStart_[c], last = spans_.begin() + columnStart_[c + 1];
    columnOneX_[c] = std::all_of(first, last, [&](const Span& s) { return s.x == first->x; });
  }
}

int Bot::BandOf(const Cell& cell, float y) {
  const float d = y - cell.base;
  if (!(d >= 0.0f)) return 0;
  if (d >= static_cast<float>(cell.bands - 1)) return cell.bands - 1;
  return static_cast<int>(d);
}

void Bot::IndexCell(int index) const {
  // A span's root moves steadily, so over a stretch of frames its root lies between
  // the stretch's first and last frame's; the ray tests add the same insets in the
  // same order, so these reaches bound every height a ray can meet the span at then.
  // A ray in a band can only meet spans whose reach overlaps the band, and BandOf
  // never decreases with the height, so each span is listed in the bands from its
  // low reach's to its high reach's.
  const int k = index / kColumns, c = index % kColumns;
  const int frames = std::max(horizon, 0);
  const float t0 = static_cast<float>(k * kSliceFrames) * dt_;
  const float t1 = static_cast<float>(std::min(k * kSliceFrames + kSliceFrames, frames) - 1) * dt_;
  const float inset = std::min({0.0f, catchInset, hangInset});
  const int firstSpan = columnStart_[c], spans = columnStart_[c + 1] - firstSpan;
  reachLow_.resize(static_cast<size_t>(spans));
  reachHigh_.resize(static_cast<size_t>(spans));
  float low = 0, high = 0;
  bool finite = true;
  for (int j = 0; j < spans; ++j) {
    const Span& s = spans_[static_cast<size_t>(firstSpan + j)];
    const float r0 = s.y + s.vy * t0, r1 = s.y + s.vy * t1;
    const float lo = std::min(r0, r1) + s.low + inset, hi = std::max(r0, r1) + s.high - inset;
    reachLow_[static_cast<size_t>(j)] = lo;
    reachHigh_[static_cast<size_t>(j)] = hi;
    finite = finite && std::isfinite(lo) && std::isfinite(hi);
    low = j == 0 ? lo : std::min(low, lo);
    high = j == 0 ? hi : std::max(high, hi);
  }
  // Bands from the lowest reach up; unbounded reaches (never in play) leave the cell
  // in a single band, where every span is listed.
  constexpr int kMaxBands = 256;
  Cell& cell = cells_[static_cast<size_t>(index)];
  cell.bands = finite && spans > 0 ? static_cast<int>(std::min(high - low, static_cast<float>(kMaxBands - 1))) + 1 : 1;
  cell.base = finite ? std::floor(low) : 0.0f;
  cell.first = static_cast<int>(bandStart_.size());
  // Counting, then listing, in span order so that each band keeps the spans' order.
  bandStart_.resize(bandStart_.size() + static_cast<size_t>(cell.bands) + 1, 0);
  int* const start = bandStart_.data() + cell.first;
  auto range = [&](int j, int& from, int& to) {
    from = finite ? BandOf(cell, reachLow_[static_cast<size_t>(j)]) : 0;
    to = finite ? BandOf(cell, reachHigh_[static_cast<size_t>(j)]) : cell.bands - 1;
  };
  for (int j = 0; j < spans; ++j) {
    int from, to;
    range(j, from, to);
    for (int b = from; b <= to; ++b) ++start[b + 1];
  }
  start[0] = static_cast<int>(bandEntries_.size());
  for (int b = 0; b < cell.bands; ++b) start[b + 1] += start[b];
  bandEntries_.resize(static_cast<size_t>(start[cell.bands]));
  bandNext_.assign(start, start + cell.bands);
  for (int j = 0; j < spans; ++j) {
    int from, to;
    range(j, from, to);
    const Span& s = spans_[static_cast<size_t>(firstSpan + j)];
    for (int b = from; b <= to; ++b) {
      bandEntries_[static_cast<size_t>(bandNext_[static_cast<size_t>(b)]++)] = {s.x, s.y, s.vy, s.low, s.high, firstSpan + j};
    }
  }
}

[[gnu::always_inline]] inline int Bot::RayHitAny(float x, float y, int frame, float t, float inset, int& col) const {
  // Only the column under the ray can be met, and in it only the spans listed in the ray's band.
  if (col == kNoColumn) col = LadderGenerator::ColumnOf(x);
  if (col < 0 || col >= kColumns) return -1;
  const int first = columnStart_[col], last = columnStart_[col + 1];
  if (first == last) return -1;
  const float reach = kHalfWidth - inset;
  // A column whose ladders share one x tests it once.
  const bool oneX = columnOneX_[col];
  if (oneX && std::fabs(x - spans_[static_cast<size_t>(first)].x) > reach) return -1;
  auto meets = [&](float sx, float sy, float vy, float low, float high) {
    if (!oneX && std::fabs(x - sx) > reach) return false;
    const float r = sy + vy * t;
    return y >= r + low + inset && y <= r + high - inset;
  };
  const unsigned slice = static_cast<unsigned>(frame) / kSliceFrames;
  if (slice >= static_cast<unsigned>(slices_)) {
    // Outside the frames indexed: every span of the column.
    for (int i = first; i < last; ++i) {
      const Span& s = spans_[static_cast<size_t>(i)];
      if (meets(s.x, s.y, s.vy, s.low, s.high)) return i;
    }
    return -1;
  }
  const int index = static_cast<int>(slice) * kColumns + col;
  if (cells_[static_cast<size_t>(index)].bands == 0) IndexCell(index);
  const Cell& cell = cells_[static_cast<size_t>(index)];
  const int* const start = bandStart_.data() + cell.first + BandOf(cell, y);
  const Entry* e = bandEntries_.data() + start[0];
  const Entry* const end = bandEntries_.data() + start[1];
  for (; e != end; ++e) {
    if (meets(e->x, e->y, e->vy, e->low, e->high)) return e->span;
  }
  return -1;
}

[[gnu::always_inline]] inline bool Bot::AirRaysMeet(float x, float y, int frame, float t, int col) const {
  if (col < 0 || col >= kColumns) return false;
  const int first = columnStart_[col], last = columnStart_[col + 1];
  if (first == last) return false;
  const unsigned slice = static_cast<unsigned>(frame) / kSliceFrames;
  if (slice >= static_cast<unsigned>(slices_)) {
    return RayHitAny(x, y + climber::LOW_RAY, frame, t, catchInset, col) >= 0 ||
           RayHitAny(x, y + climber::HIGH_RAY, frame, t, hangInset, col) >= 0;
  }
  const float reachLow = kHalfWidth - catchInset, reachHigh = kHalfWidth - hangInset;
  const bool oneX = columnOneX_[col];
  bool low = true, high = true;
  if (oneX) {
    const float dx = std::fabs(x - spans_[static_cast<size_t>(first)].x);
    low = !(dx > reachLow);
    high = !(dx > reachHigh);
    if (!low && !high) return false;
  }
  const int index = static_cast<int>(slice) * kColumns + col;
  if (cells_[static_cast<size_t>(index)].bands == 0) IndexCell(index);
  const Cell& cell = cells_[static_cast<size_t>(index)];
  auto band = [&](float ry, float inset, float reach) {
    const int* const start = bandStart_.data() + cell.first + BandOf(cell, ry);
    const Entry* e = bandEntries_.data() + start[0];
    const Entry* const end = bandEntries_.data() + start[1];
    for (; e != end; ++e) {
      if (!oneX && std::fabs(x - e->x) > reach) continue;
      const float r = e->y + e->vy * t;
      if (ry >= r + e->low + inset && ry <= r + e->high - inset) return true;
    }
    return false;
  };
  return (low && band(y + climber::LOW_RAY, catchInset, reachLow)) ||
         (high && band(y + climber::HIGH_RAY, hangInset, reachHigh));
}

inline int Bot::RayHit(float x, float y, int frame, float t, int prefer, float inset, int& col) const {
  if (prefer >= 0) {
    // A preferred span that is not met is not met in its band either.
    const Span& s = spans_[static_cast<size_t>(prefer)];
    if (!(std::fabs(x - s.x) > kHalfWidth - inset)) {
      const float r = s.y + s.vy * t;
      if (y >= r + s.low + inset && y <= r + s.high - inset) return prefer;
    }
  }
  return RayHitAny(x, y, frame, t, inset, col);
}

void Bot::Jump(Body& b, int move, int frame) const {
  const Span* s = b.held >= 0 ? &spans_[static_cast<size_t>(b.held)] : nullptr;
  b.atTop = false;
  b.held = -1;
  if (move == kUp) {
    b.v = glm::vec2(0, move_.jumpUpSpeed);
    b.delay = climber::UP_JUMP_DELAY;
    if (s && s->slide && (s->y + s->vy * static_cast<float>(frame) * dt_) - b.p.y < climber::SLIDE_BOOST_REACH) {
      b.v.y += move_.jumpBoost;
      b.boosted = true;
    }
    b.lastJump = MovementController::JUMP_UP;
    return;
  }
  b.up = 1;
  b.lastJump = move == kLeft ? MovementController::JUMP_LEFT : MovementController::JUMP_RIGHT;
  b.delay = climber::SIDE_JUMP_DELAY;
  b.v = glm::vec2(climber::SideJumpVelocity(move_, move == kLeft), climber::SIDE_JUMP_LIFT);
}

int Bot::Climb(Body& b, int frame, int end, bool& dead) const {
  if (b.delay > 0 || b.held < 0 || (b.up != 1 && b.up != -1)) return 0;
  const Span& sp = spans_[static_cast<size_t>(b.held)];
  if (sp.slide || !(std::fabs(b.p.x - sp.x) <= kHalfWidth)) return 0;
  // The span and the camera's numbers in locals, the camera's drift worked out once:
  // the same sums as Step's, frame by frame. The delay is spent already and only its
  // sign is ever read, so it is left as it is.
  const float climb = sp.climb[b.up > 0 ? 1 : 0];
  const float rootY = sp.y, vy = sp.vy, low = sp.low, high = sp.high, topLow = sp.topLow, topHigh = sp.topHigh,
              rest = sp.rest;
  const float dt = dt_, scroll = scrollY_, rise = camRise_ * dt_, half = camHalf_;
  float py = b.p.y, cam = b.cam;
  bool atTop = b.atTop, intro = b.intro;
  int f = frame;
  bool over = false;  // the low ray has left the ladder, or the climber died
  // Below the top, each frame looks for it; a frame that finds it is played again at the top.
  // A frame's climb, after its looks: false once the climber has died.
  auto climbs = [&] {
    py += climb;
    if (py > cam + scroll) {
      cam += dt * (py - cam);
      intro = false;
    } else {
      cam += rise;
    }
    if (!(py >= cam - half - 2.0f)) {
      dead = over = true;
      ++f;
      return false;
    }
    return true;
  };
  // Most frames of a climb are far from the ladder's ends and its top: worked out in
  // doubles, with room for every rounding of the floats, the next frames that surely
  // meet the ladder and miss its top skip the looks.
  double slope = 0, room = -1;  // worked out on the first try
  int nextTry = end - f > 8 ? f : end;
  while (!atTop && f < end) {
    const float r = rootY + vy * (static_cast<float>(f) * dt);
    const float y = py + climber::LOW_RAY;
    if (!(y >= r + low && y <= r + high)) {
      over = true;
      break;
    }
    const float ry = y - r;
    if (ry >= topLow && ry <= topHigh) {
      atTop = true;
      break;
    }
    if (!climbs()) break;
    ++f;
    if (f < nextTry || f >= end) continue;
    if (room < 0) {
      slope = static_cast<double>(climb) - static_cast<double>(vy) * static_cast<double>(dt);
      const double size = std::fabs(static_cast<double>(py)) + std::fabs(static_cast<double>(climb)) * (end - frame) +
                          std::fabs(static_cast<double>(rootY)) +
                          std::fabs(static_cast<double>(vy) * static_cast<double>(dt)) * end + std::fabs(low) +
                          std::fabs(high) + std::fabs(topLow) + std::fabs(topHigh) + 1.0;
      room = 8.0 * std::ldexp(1.0, -24) * (end - frame + 8) * size;
      if (!(room < 0.25) || end >= (1 << 24)) {
        nextTry = end;
        continue;
      }
    }
    // Where the low ray sits on the ladder over the next frames, as a line.
    const double at = static_cast<double>(py) + static_cast<double>(climber::LOW_RAY) -
                      (static_cast<double>(rootY) +
                       static_cast<double>(vy) * (static_cast<double>(f) * static_cast<double>(dt)));
    double frames = end - f;  // how many of them surely need no looks
    auto upTo = [&](double limit) {  // while the line stays below limit
      if (slope > 0) frames = std::min(frames, std::floor((limit - at) / slope));
    };
    auto downTo = [&](double limit) {  // while it stays above limit
      if (slope < 0) frames = std::min(frames, std::floor((limit - at) / slope));
    };
    if (at < low + room || at > high - room) frames = 0;
    upTo(high - room);
    downTo(low + room);
    if (topLow <= topHigh) {
      if (at < topLow - room) {
        upTo(topLow - room);
      } else if (at > topHigh + room) {
        downTo(topHigh + room);
      } else {
        frames = 0;
      }
    }
    const int run = frames >= 1 ? static_cast<int>(frames) : 0;
    if (run < 2) {
      nextTry = f + 8;
      continue;
    }
    bool alive = true;
    for (const int last = f + run; f < last; ++f) {
      if (!(alive = climbs())) break;
    }
    if (!alive) break;
  }
  // At the top the climber rests at the root's height: one frame, false once the rest is over.
  // After the first frame the low ray's place on the ladder only moves by the ladder's own
  // step, so when that place is surely well inside, later frames need not look.
  bool look = true;
  bool sure = false;
  if (!over && f < end) {
    const double size = std::fabs(static_cast<double>(rootY)) +
                        std::fabs(static_cast<double>(vy) * static_cast<double>(dt)) * end + std::fabs(rest) +
                        std::fabs(low) + std::fabs(high) + 1.0;
    const double room = 16.0 * std::ldexp(1.0, -24) * size;
    const double at = static_cast<double>(rest) + static_cast<double>(climber::LOW_RAY) -
                      static_cast<double>(vy) * static_cast<double>(dt);
    sure = room < 0.25 && at >= low + room && at <= high - room && end < (1 << 24);
  }
  auto rests = [&] {
    const float r = rootY + vy * (static_cast<float>(f) * dt);
    if (look) {
      const float y = py + climber::LOW_RAY;
      if (!(y >= r + low && y <= r + high)) return false;
      look = !sure;
    }
    py = r + rest;
    if (py > cam + scroll) {
      cam += dt * (py - cam);
      intro = false;
    } else {
      cam += rise;
    }
    if (intro || !(py >= cam - half - 2.0f)) {
      dead = true;
      ++f;
      return false;
    }
    return true;
  };
  if (over || f >= end) {
  } else if (end != horizon || static_cast<size_t>(b.held) >= rests_.size()) {
    while (f < end && rests()) ++f;
  } else {
    // Rests on one top up to the horizon tend to fall into step with each other, the
    // camera's catching up drawing them together: a rest that reaches a frame in the
    // state the top's first rest was in then ends as that one did.
    Rest& first = rests_[static_cast<size_t>(b.held)];
    uint32_t* const seen = restSeen_.data() + static_cast<size_t>(b.held) * static_cast<size_t>(horizon) * 2;
    if (first.from < 0) {
      first.from = f;
      for (; f < end; ++f) {
        seen[2 * f] = BitCast<uint32_t>(py);
        seen[2 * f + 1] = BitCast<uint32_t>(cam);
        if (intro) first.from = f + 1;  // not in step with a rest whose camera has moved
        if (!rests()) break;
      }
      first.to = f;
      first.end = f;
      first.py = py;
      first.cam = cam;
      first.intro = intro;
      first.dead = dead;
    } else {
      // Once in step, always in step: looking every few frames is enough.
      constexpr int kEvery = 8;
      for (bool going = true; going && f < end;) {
        if (f % kEvery == 0 && !intro && f >= first.from && f < first.to && seen[2 * f] == BitCast<uint32_t>(py) &&
            seen[2 * f + 1] == BitCast<uint32_t>(cam)) {
          f = first.end;
          py = first.py;
          cam = first.cam;
          intro = first.intro;
          dead = first.dead;
          break;
        }
        const int next = std::min(end, f - f % kEvery + kEvery);
        while (f < next && (going = rests())) ++f;
      }
    }
  }
  if (f > frame) {
    b.p.y = py;
    b.v = glm::vec2(0);
    b.cam = cam;
    b.atTop = atTop;
    b.intro = intro;
    b.boosted = false;
  }
  return f - frame;
}

inline void Bot::Check(Body& b, int frame, float t) const {
  // The physics step's ladder check, with the position of the frame before.
  int col = kNoColumn;
  if (b.delay > 0) {
    b.held = -1;
    // Only an up-jump's high ray catches a top (on the ladder it meets first) before the delay is over.
    const int s = b.lastJump == MovementController::JUMP_UP && !b.boosted
                      ? RayHitAny(b.p.x, b.p.y + climber::HIGH_RAY, frame, t, catchInset, col)
                      : -1;
    if (s >= 0) {
      const Span& sp = spans_[static_cast<size_t>(s)];
      const float ry = b.p.y + climber::HIGH_RAY - (sp.y + sp.vy * t);
      if (ry >= sp.topLow && ry <= sp.topHigh) {
        b.held = s;
        b.atTop = true;
        b.delay = 0;
      }
    }
  } else {
    const bool wasHeld = b.held >= 0;
    float ray = climber::LOW_RAY;
    int s = RayHit(b.p.x, b.p.y + ray, frame, t, b.held, wasHeld ? 0.0f : catchInset, col);
    if (s < 0 && !wasHeld) {
      ray = climber::HIGH_RAY;
      s = RayHitAny(b.p.x, b.p.y + ray, frame, t, hangInset, col);
    }
    if (s < 0) {
      b.held = -1;
      b.atTop = false;
    } else {
      const Span& sp = spans_[static_cast<size_t>(s)];
      if (!wasHeld) {
        if (sp.snake) b.up = -1;
        if (sp.slide) b.v.x = 0;
        b.p.x = sp.x;
      }
      const float ry = b.p.y + ray - (sp.y + sp.vy * t);
      if (ry >= sp.topLow && ry <= sp.topHigh) b.atTop = true;
      b.boosted = false;
      b.held = s;
    }
  }
}

inline bool Bot::Move(Body& b, int frame, float t) const {
  b.delay -= dt_;
  if (b.held >= 0) {
    const Span& sp = spans_[static_cast<size_t>(b.held)];
    if (sp.slide) {
      Jump(b, kUp, frame);
    } else if (b.atTop) {
      b.p.y = sp.y + sp.vy * t + sp.rest;
      b.v = glm::vec2(0);
    } else {
      b.p.y += climber::ClimbStep(move_, dt_, ts_, cs_, b.up, sp.speed, grabbed_);
      b.v = glm::vec2(0);
    }
  } else {
    climber::AirStep(move_, dt_, fall_, pull_, b.v, b.p);
  }
  // The camera catches up with a character high on a ladder, else drifts up.
  if (b.held >= 0 && b.p.y > b.cam + scrollY_) {
    b.cam += dt_ * (b.p.y - b.cam);
    b.intro = false;
  } else {
    b.cam += camRise_ * dt_;
  }
  // Before the camera has first moved, a ladder top stops the world: count it as a dead end.
  if (b.intro && b.atTop && b.held >= 0) return false;
  return b.p.y >= DeathLine(b);
}

bool Bot::Step(Body& b, int frame, bool climbed) const {
  const float t = static_cast<float>(frame) * dt_;
  bool dead = false;
  if (!climbed && Climb(b, frame, frame + 1, dead) == 1) return !dead;
  Check(b, frame, t);
  return Move(b, frame, t);
}

int Bot::Fly(Body& b, int frame, int end, bool& dead) const {
  if (b.held >= 0) return 0;
  // A frame whose rays meet nothing only moves the body through the air, as Move
  // does: its numbers stay in locals, the sums worked out once are the same. A frame
  // whose ray meets a ladder is played by Check and Move.
  const float dt = dt_, rise = camRise_ * dt_, half = camHalf_, fall = -fall_;
  const float heavier = 0.5f * move_.gravity * dt, pull = pull_ * move_.gravity * dt;
  const float catchIn = catchInset, hangIn = hangInset;
  const float reachLow = kHalfWidth - catchIn, reachHigh = kHalfWidth - hangIn;
  bool upCatch = b.lastJump == MovementController::JUMP_UP && !b.boosted;
  float px = b.p.x, py = b.p.y, vx = b.v.x, vy = b.v.y;
  float delay = b.delay, cam = b.cam;
  bool atTop = b.atTop;
  // The column under the body, kept while it stays within [laneLo, laneHi], and
  // whether it holds spans.
  float laneLo = 1, laneHi = 0;
  int col = kNoColumn;
  bool lane = false, oneX = false;
  float x0 = 0;
  // Its cell of the rays' index in the current stretch of frames.
  int laneSlice = -1, cellFirst = 0, lastBand = 0;
  bool indexed = false;
  float cellBase = 0, cellTop = 0;
  int f = frame;
  auto store = [&] {
    b.p = glm::vec2(px, py);
    b.v = glm::vec2(vx, vy);
    b.delay = delay;
    b.cam = cam;
    b.atTop = atTop;
  };
  // The first span listed in the band of a ray at height ry that the ray meets, as
  // RayHitAny finds it; -1 for none.
  auto band = [&](float ry, float t, float inset, float reach) {
    const float d = ry - cellBase;
    const int k = !(d >= 0.0f) ? 0 : d >= cellTop ? lastBand : static_cast<int>(d);
    const int* const start = bandStart_.data() + cellFirst + k;
    const Entry* e = bandEntries_.data() + start[0];
    const Entry* const last = bandEntries_.data() + start[1];
    for (; e != last; ++e) {
      if (!oneX && std::fabs(px - e->x) > reach) continue;
      const float r = e->y + e->vy * t;
      if (ry >= r + e->low + inset && ry <= r + e->high - inset) return e->span;
    }
    return -1;
  };
  while (f < end) {
    const float t = static_cast<float>(f) * dt;
    if (!(px >= laneLo && px <= laneHi)) {
      const int c = LadderGenerator::ColumnOf(px);
      // The column's x values less a hair, when ColumnOf gives c at both ends: it never
      // decreases with x, so it gives c all between. Else only this x.
      laneLo = laneHi = px;
      if (std::fabs(px) < 1000.0f) {
        const float centre = static_cast<float>(c) * 1.25f - 3.75f;
        const float lo = centre - 0.615f, hi = centre + 0.615f;
        if (lo <= px && px <= hi && LadderGenerator::ColumnOf(lo) == c && LadderGenerator::ColumnOf(hi) == c) {
          laneLo = lo;
          laneHi = hi;
        }
      }
      if (c != col) {
        col = c;
        laneSlice = -1;
        lane = col >= 0 && col < kColumns && columnStart_[col] != columnStart_[col + 1];
        if (lane) {
          oneX = columnOneX_[col];
          x0 = spans_[static_cast<size_t>(columnStart_[col])].x;
        }
      }
    }
    bool meets = false;
    // The span a free body's ray met and that ray, when found through the cell: the
    // ladder check would find the same.
    int caught = -1;
    float ray = climber::LOW_RAY;
    if (!lane) {
    } else if (delay > 0) {
      // Before the delay is over only a top catches.
      if (upCatch) {
        int c = col;
        const int s = RayHitAny(px, py + climber::HIGH_RAY, f, t, catchIn, c);
        if (s >= 0) {
          const Span& sp = spans_[static_cast<size_t>(s)];
          const float ry = py + climber::HIGH_RAY - (sp.y + sp.vy * t);
          meets = ry >= sp.topLow && ry <= sp.topHigh;
        }
      }
    } else {
      const int slice = f / kSliceFrames;
      if (slice != laneSlice) {
        laneSlice = slice;
        indexed = slice < slices_;
        if (indexed) {
          const int index = slice * kColumns + col;
          if (cells_[static_cast<size_t>(index)].bands == 0) IndexCell(index);
          const Cell& cell = cells_[static_cast<size_t>(index)];
          cellBase = cell.base;
          lastBand = cell.bands - 1;
          cellTop = static_cast<float>(lastBand);
          cellFirst = cell.first;
        }
      }
      if (!indexed) {
        meets = AirRaysMeet(px, py, f, t, col);
      } else {
        bool low = true, high = true;
        if (oneX) {
          const float dx = std::fabs(px - x0);
          low = !(dx > reachLow);
          high = !(dx > reachHigh);
        }
        caught = low ? band(py + climber::LOW_RAY, t, catchIn, reachLow) : -1;
        if (caught < 0 && high) {
          caught = band(py + climber::HIGH_RAY, t, hangIn, reachHigh);
          ray = climber::HIGH_RAY;
        }
        meets = caught >= 0;
      }
    }
    if (meets) {
      store();
      if (caught >= 0) {
        // As Check catches with a free body's rays.
        const Span& sp = spans_[static_cast<size_t>(caught)];
        if (sp.snake) b.up = -1;
        if (sp.slide) b.v.x = 0;
        b.p.x = sp.x;
        const float ry = b.p.y + ray - (sp.y + sp.vy * t);
        if (ry >= sp.topLow && ry <= sp.topHigh) b.atTop = true;
        b.boosted = false;
        b.held = caught;
      } else {
        Check(b, f, t);
      }
      const bool alive = Move(b, f, t);
      ++f;
      if (!alive) {
        dead = true;
        return f - frame;
      }
      if (b.held >= 0) return f - frame;
      // A slide's jump: on through the air.
      upCatch = b.lastJump == MovementController::JUMP_UP && !b.boosted;
      px = b.p.x;
      py = b.p.y;
      vx = b.v.x;
      vy = b.v.y;
      delay = b.delay;
      cam = b.cam;
      atTop = b.atTop;
      continue;
    }
    if (!(delay > 0)) atTop = false;
    delay -= dt;
    if (vy < fall) vy += heavier;
    vy += pull;
    py += vy * dt;
    cam += rise;
    ++f;
    if (!(py >= cam - half - 2.0f)) {
      px += vx * dt;
      dead = true;
      break;
    }
    px += vx * dt;
  }
  store();
  return f - frame;
}

float Bot::Tail(const Body& b) const {
  constexpr float kCap = 10.0f;
  if (b.held < 0) return 0.0f;
  const Span& s = spans_[static_cast<size_t>(b.held)];
  const float t0 = static_cast<float>(horizon) * dt_;
  const float root = s.y + s.vy * t0;
  const float climbing = climber::ClimbStep(move_, 1.0f, ts_, cs_, b.up, s.speed, grabbed_);
  const float rel = climbing - s.vy;
  const float rest = s.topLow <= s.topHigh ? s.rest : s.high - 0.45f;
  float tTop = 0;
  if (!b.atTop && std::fabs(rel) > 1e-3f) tTop = std::max(0.0f, (root + rest - b.p.y) / rel);
  const float gap = b.p.y - DeathLine(b);
  if (gap <= 0) return 0.0f;
  // Climbing: the death line closes in at camRise - climbing.
  const float closeClimb = camRise_ - climbing;
  if (closeClimb > 0 && gap / closeClimb < tTop) return std::min(kCap, gap / closeClimb);
  const float gapTop = gap - closeClimb * tTop;
  const float closeTop = camRise_ - s.vy;
  if (closeTop <= 0) return kCap;
  return std::min(kCap, tTop + gapTop / closeTop);
}

float Bot::Score(const Body& end, int alive) const {
  const float v = static_cast<float>(alive) * dt_;
  if (alive < horizon) return v;
  return v + Tail(end) + 0.02f * (end.p.y - DeathLine(end));
}

Bot::Plan Bot::Choose(Scene& scene, const MovementController& mc) {
  recheck_ = 0;
  if (!mc.currentLadder.Get()) return Plan::None;
  Collect(scene, mc);
  rests_.assign(spans_.size(), Rest{});
  restSeen_.resize(spans_.size() * static_cast<size_t>(std::max(horizon, 0)) * 2);
  const Ladder* held = mc.currentLadder.Get();
  Body start;
  for (size_t i = 0; i < spans_.size(); ++i) {
    if (spans_[i].ladder == held) start.held = static_cast<int>(i);
  }
  if (start.held < 0) return Plan::None;
  const glm::vec3 p = mc.targetPosition();
  start.p = glm::vec2(p.x, p.y);
  start.atTop = mc.atTop;
  start.up = mc.climbSense();
  start.lastJump = MovementController::JUMP_RIGHT;
  start.cam = camY_;
  start.intro = intro_;

  const bool keyboard = dynamic_cast<const WindowsMovementController*>(&mc) != nullptr;
  const int latency = keyboard ? 0 : kTouchLatency;

  // Keep climbing, keeping the body as it is at each frame a jump may start from.
  constexpr int kChoices = static_cast<int>(std::size(kWaits));
  std::vector<Body>& stay = stay_;
  stay.resize(kChoices);
  int restAlive = horizon;
  Body restEnd = start;
  for (int f = 0, next = 0; f < horizon;) {
    for (; next < kChoices && kWaits[next] + latency == f; ++next) stay[static_cast<size_t>(next)] = restEnd;
    const int until = next < kChoices ? std::min(kWaits[next] + latency, horizon) : horizon;
    bool dead = false;
    const int climbed = Climb(restEnd, f, until, dead);
    if (dead) {
      restAlive = f + climbed - 1;
      break;
    }
    if (climbed > 0) {
      f += climbed;
      continue;
    }
    if (!Step(restEnd, f, true)) {
      restAlive = f;
      break;
    }
    ++f;
  }

  int bestMove = -1, bestWait = 0;
  // Held still at a top before the camera has moved, nothing happens until a jump.
  // Landing back on the same top changes nothing then.
  const bool frozen = intro_ && ts_ <= 0 && start.atTop;
  float best = frozen ? -1.0f : Score(restEnd, restAlive);
  for (int k = 0; k < kChoices; ++k) {
    const int w = kWaits[k], at = w + latency;
    // The staying body has reached that frame.
    if (at >= horizon || at > restAlive) break;
    const Body& from = stay[static_cast<size_t>(k)];
    if (from.held < 0) continue;  // nothing to jump from then
    // The jump happens in this frame's movement step, after its ladder check.
    Body checked = from;
    Step(checked, at);
    if (checked.held < 0) continue;
    for (int move : {kUp, kLeft, kRight}) {
      if (move != kUp) {
        const bool outward = move == kLeft ? from.p.x < -MovementController::kEdgeX : from.p.x > MovementController::kEdgeX;
        if (outward) continue;
      }
      Body b = checked;
      Jump(b, move, at);
      int alive = horizon;
      int caught = -1;
      for (int f = at + 1; f < horizon;) {
        // A climb keeps the ladder it was caught on, which caught already holds,
        // and a flight up to its catch holds none.
        bool dead = false;
        const int climbed = Climb(b, f, horizon, dead);
        if (dead) {
          alive = f + climbed - 1;
          break;
        }
        if (climbed > 0) {
          f += climbed;
          continue;
        }
        const int flown = Fly(b, f, horizon, dead);
        if (flown > 0) {
          if (caught < 0 && b.held >= 0) caught = b.held;
          if (dead) {
            alive = f + flown - 1;
            break;
          }
          f += flown;
          continue;
        }
        const bool ok = Step(b, f, true);
        if (caught < 0 && b.held >= 0) caught = b.held;
        if (!ok) {
          alive = f;
          break;
        }
        ++f;
      }
      if (frozen && caught == start.held) continue;
      const float v = Score(b, alive);
      if (v > best + 1e-4f) {
        best = v;
        bestMove = move;
        bestWait = w;
      }
    }
  }
  // A world stopped for good with no way up: leave, toward the middle.
  if (frozen && bestMove < 0) {
    bestMove = start.p.x > 0 ? kLeft : kRight;
    bestWait = 0;
  }
  // Nothing changes much within a few frames: look again shortly before the planned jump.
  recheck_ = bestMove < 0 ? 5 : std::min(bestWait, 5) - 1;
  if (bestMove < 0 || bestWait > 0) return Plan::None;
  if (bestMove == kUp) return Plan::Up;
  const bool worldLeft = bestMove == kLeft;
  return worldLeft != flipped_ ? Plan::ScreenLeft : Plan::ScreenRight;
}

void Bot::Act(Scene& scene, Input& input, Plan plan, bool keyboard) {
  if (plan == Plan::None) return;
  if (keyboard) {
    held_ = plan == Plan::Up ? Key::Up : plan == Plan::ScreenLeft ? Key::Left : Key::Right;
    input.KeyDown(held_);
    holdFrames_ = 0;
    return;
  }
  const float w = scene.services.app ? static_cast<float>(scene.services.app->screenWidth) : 450.0f;
  start_ = glm::vec2(w * 0.5f, 200.0f);
  swipe_ = plan == Plan::Up ? glm::vec2(0, 60) : glm::vec2(plan == Plan::ScreenLeft ? -60.0f : 60.0f, 0);
  input.TouchDown(0, start_);
  touchFrames_ = 0;
}

void Bot::Think(Scene& scene, Input& input) {
  GameManager* gm = GameManager::instance;
  MovementController* mc = gm ? gm->player.Get() : nullptr;

  // Finish the gesture in progress: a key is held two frames so that the
  // controller records it and then sees it released.
  if (held_ != Key::Other) {
    if (++holdFrames_ >= 2) {
      input.KeyUp(held_);
      held_ = Key::Other;
      cooldown_ = 1;
    }
    return;
  }
  if (touchFrames_ >= 0) {
    // Down, moved the next frame, lifted once the 0.07 s sample has closed.
    ++touchFrames_;
    if (touchFrames_ == 1) {
      input.TouchMove(0, start_ + swipe_);
    } else if (touchFrames_ >= 8) {
      input.TouchUp(0, start_ + swipe_);
      touchFrames_ = -1;
      cooldown_ = 1;
    }
    return;
  }
  if (cooldown_ > 0) {
    --cooldown_;
    return;
  }
  if (!gm || !mc || !gm->inGame || gm->isPaused || !mc->isActiveAndEnabled()) return;

  const auto* keys = dynamic_cast<const WindowsMovementController*>(mc);
  if (keys && keys->pendingMove() != -1) return;
  if (!mc->currentLadder || mc->jumpDelay() > 0) return;
  if (keys && mc->inputLocked()) {
    // A lock left by a key let go too early: a tap releases it.
    Act(scene, input, Plan::Up, true);
    return;
  }
  // The touch scheme's countdown only runs while a finger is down; with none down
  // it rests at 0, and a new swipe may start.
  if (!keys && (mc->inputLocked() || mc->sampling())) return;
  const Ladder* ladder = mc->currentLadder.Get();
  if (ladder == lastLadder_.Get() && mc->atTop == lastTop_ && recheck_ > 0) {
    --recheck_;
    return;
  }
  lastLadder_ = mc->currentLadder;
  lastTop_ = mc->atTop;
  Act(scene, input, Choose(scene, *mc), keys != nullptr);
}

}  // namespace rr
