/*
 * Detects the frame in which the controller gains a ladder, then turns a countdown into a scale
 * for the sprite child.
 */
#include "effects/CatchSquash.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/SpriteRenderer.h"
#include "game/GameManager.h"
#include "player/MovementController.h"

namespace rr {

void CatchSquash::Start() {
  if (auto* sr = gameObject().GetComponentInChildren<SpriteRenderer>()) art_ = &sr->gameObject();
}

MovementController* CatchSquash::Controller() const {
  // Walked in place: GetComponents would build a vector every frame.
  for (const auto& c : gameObject().components()) {
    auto* mc = ComponentCast<MovementController>(c.get());
    if (mc && !c->destroyPending() && mc->enabled()) return mc;
  }
  return nullptr;
}

void CatchSquash::LateUpdate() {
  GameObject* art = art_.Get();
  const MovementController* mc = Controller();
  if (!art || !mc) return;
  const bool held = mc->currentLadder.Get() != nullptr;
  const GameManager* gm = GameManager::instance;
  const bool reduced = gm && gm->reducedMotion;
  // Only the change from free to held starts a squash; time > 0 also keeps the division below
  // valid.
  if (held && !held_ && !reduced && time > 0) left_ = time;
  // Recorded under reduced motion too, so switching that off mid-hold starts nothing.
  held_ = held;
  float squash = 0;
  if (left_ > 0) {
    // A damped spring: squashed at the catch, a little stretched past rest, settled.
    const float t = 1 - left_ / time;
    // With amount 0.25, t = 0 gives 1.25 by 0.75, t = 0.5 about 0.91 by 1.09, and t = 1 exactly
    // rest.
    squash = amount * std::cos(t * 3.14159265f * 1.5f) * (1 - t);
    left_ = std::max(0.0f, left_ - scene().time.deltaTime);
  }
  art->transform().SetLocalScale(glm::vec3(1 + squash, 1 - squash, 1));
}

}  // namespace rr
