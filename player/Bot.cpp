#include "player/Bot.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/physics/BoxCollider.h"
#include "engine/render/Camera.h"
#include "game/GameManager.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "player/MovementController.h"
#include "player/WindowsMovementController.h"

namespace rr {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kHorizon = 90;  // frames a jump is played forward

}  // namespace

void Bot::Collect(Scene& /*scene*/) {
  spans_.clear();
  GameManager* gm = GameManager::instance;
  LadderGenerator* gen = gm ? gm->ladderGenerator.Get() : nullptr;
  if (!gen) return;
  for (GameObject* child : gen->gameObject().children()) {
    if (child->destroyPending()) continue;
    const Ladder* l = child->GetComponent<Ladder>();
    if (!l || l->segmentCount() == 0) continue;
    Span s;
    s.ladder = l;
    s.x = child->transform().position().x;
    s.snake = child->CompareTag("Snake");
    s.vy = gm->tutorialSpeed * (l->speed - gm->comboSpeed);
    for (int i = 0; i < l->segmentCount(); ++i) {
      GameObject* seg = l->Segment(i);
      if (!seg) continue;
      Seg g;
      g.y = seg->transform().position().y;
      g.top = seg->CompareTag("Top");
      if (const BoxCollider* box = seg->GetComponent<BoxCollider>()) {
        g.halfH = 0.5f * box->size.y;
        s.halfW = 0.5f * box->size.x;
      }
      if (s.segs.empty()) s.low = s.high = g.y;
      s.low = std::min(s.low, g.y);
      s.high = std::max(s.high, g.y);
      s.segs.push_back(g);
    }
    if (!s.segs.empty()) spans_.push_back(std::move(s));
  }
}

Bot::Landing Bot::Predict(const MovementController& mc, glm::vec3 p, glm::vec3 v, bool up) const {
  GameManager* gm = GameManager::instance;
  const float ts = gm ? gm->tutorialSpeed : 1.0f;
  const float delay = up ? 0.2f : 0.125f;
  const glm::vec3 start = p;
  auto hit = [&](float x, float y, float t, bool topOnly) -> const Span* {
    for (const Span& s : spans_) {
      if (std::fabs(x - s.x) > s.halfW) continue;
      const float dy = s.vy * t;
      for (const Seg& g : s.segs) {
        if (topOnly && !g.top) continue;
        if (std::fabs(y - (g.y + dy)) <= g.halfH) return &s;
      }
    }
    return nullptr;
  };
  for (int i = 1; i <= kHorizon; ++i) {
    const float t = static_cast<float>(i) * kStep;
    if (v.y < -0.4f) v.y += 0.5f * mc.gravity * kStep;
    v.y += std::min(ts + 0.5f, 1.0f) * static_cast<float>(mc.grabbed + 1) * mc.gravity * kStep;
    p += v * kStep;
    if (t < delay) {
      if (!up) continue;
      if (const Span* s = hit(p.x, p.y + 1.0f, t, true)) return {s, p.y};
      continue;
    }
    if (const Span* s = hit(p.x, p.y + 0.2f, t, false)) return {s, p.y};
    if (const Span* s = hit(p.x, p.y + 1.0f, t, false)) {
      // Hanging from a ladder's lowest rung by the high ray alone slips off at once.
      if (s->low + s->vy * t - 0.25f <= p.y + 0.5f) return {s, p.y};
      return {};
    }
    if (std::fabs(p.x - start.x) > 1.25f + 0.5f) return {};  // past the neighbouring column
  }
  return {};
}

float Bot::Value(const Span& s, float y, float viewBottom) const {
  if (s.snake) return -50.0f;
  // Room above on the ladder, less a penalty for being near the bottom of the view.
  float v = s.high - y;
  constexpr float kBand = 5.0f;
  if (y < viewBottom + kBand) v -= 2.0f * (viewBottom + kBand - y);
  return v;
}

Bot::Plan Bot::Choose(Scene& scene, const MovementController& mc) {
  const Ladder* held = mc.currentLadder.Get();
  if (!held) return Plan::None;
  Collect(scene);
  const glm::vec3 p = mc.transform().position();
  const Span* own = nullptr;
  for (const Span& s : spans_) {
    if (s.ladder == held) own = &s;
  }
  if (!own) return Plan::None;
  float viewBottom = p.y - 100.0f;
  if (Camera* cam = scene.mainCamera) viewBottom = cam->transform().position().y - cam->orthographicSize;

  const float stay = mc.atTop ? -1.0f : Value(*own, p.y, viewBottom);
  struct Option {
    Plan plan;
    float value;
  };
  std::vector<Option> options;
  {
    const Landing l = Predict(mc, p, glm::vec3(0, mc.jumpUpSpeed, 0), true);
    if (l.span && l.span != own) options.push_back({Plan::Up, Value(*l.span, l.y, viewBottom)});
  }
  for (int d : {-1, 1}) {
    if ((d < 0 && p.x < -MovementController::kEdgeX) || (d > 0 && p.x > MovementController::kEdgeX)) continue;
    const Landing l = Predict(mc, p, glm::vec3(static_cast<float>(d) * mc.sideJumpSpeed, 0.2f, 0), false);
    if (!l.span) continue;
    const bool worldLeft = d < 0;
    options.push_back({worldLeft != mc.flipped ? Plan::ScreenLeft : Plan::ScreenRight, Value(*l.span, l.y, viewBottom)});
  }
  const Option* best = nullptr;
  for (const Option& o : options) {
    if (!best || o.value > best->value) best = &o;
  }
  // Jump when it clearly beats climbing on; at a top, any landing with room will do.
  if (best && best->value > stay + (mc.atTop ? 0.0f : 2.0f) && best->value > -40.0f) {
    waited_ = 0;
    return best->plan;
  }
  if (mc.atTop && ++waited_ >= patience) {
    waited_ = 0;
    if (best) return best->plan;
  }
  return Plan::None;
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
  if (!keys && (mc->inputLocked() || mc->sampleCountdown() >= 0)) return;
  Act(scene, input, Choose(scene, *mc), keys != nullptr);
}

}  // namespace rr
