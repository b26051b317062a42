/*
 * Turns the state of the scene into key presses, one at a time. Think first finishes any key it is
 * holding, then asks Choose for a plan and presses the matching key. Choose changes nothing: it
 * tests the columns with the two helpers, one finding ladders by height range and one predicting
 * bricks from their present speed.
 */
#include "player/ClimberBot.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "game/GameManager.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "player/Brick.h"
#include "player/PlayerController.h"

namespace rr {
namespace {

// A ladder of the column at x (within half a column) that spans the height y, loosely.
const Ladder* LadderAt(Scene& /*scene*/, float x, float lo, float hi) {
  const GameManager* gm = GameManager::instance;
  const LadderGenerator* gen = gm ? gm->ladderGenerator.Get() : nullptr;
  if (!gen) return nullptr;
  for (GameObject* o : gen->gameObject().children()) {
    const Ladder* l = o->GetComponent<Ladder>();
    if (!l || o->destroyPending()) continue;
    const glm::vec3 p = o->transform().position();
    // The root is the ladder's upper end: with the root at y 5 and height 4 the bottom is 5 - 1.5
    // = 3.5, and the ladder matches a range that overlaps 3.25 to 5.25.
    const float bottom = p.y - 0.5f * static_cast<float>(l->height - 1);
    if (std::abs(p.x - x) < 0.6f && bottom - 0.25f < hi && p.y + 0.25f > lo) return l;
  }
  return nullptr;
}

// A brick over the column at x that reaches height y within `seconds`.
bool BrickComing(Scene& scene, float x, float y, float seconds) {
  for (GameObject* o : scene.FindAllWithTag("Brick")) {
    const Brick* b = o->GetComponent<Brick>();
    const glm::vec3 p = o->transform().position();
    if (!b || std::abs(p.x - x) > 0.75f || p.y < y - 0.5f) continue;
    // Downward speed as a positive number: a brick 2.8 above y falling at 4 arrives in 0.7 s.
    const float v = -b->velocity().y;
    if (v > 0 && (p.y - y) / v < seconds) return true;
  }
  return false;
}

}  // namespace

ClimberBot::Plan ClimberBot::Choose(Scene& scene, const PlayerController& pc) const {
  if (pc.jumping() || pc.dead() || !pc.ladder()) return Plan::None;
  const glm::vec3 p = pc.transform().position();
  const float step = 1.25f;
  auto side = [&](float dx) {
    const float x = p.x + dx;
    return std::abs(x) < 4.0f && LadderAt(scene, x, p.y - 0.6f, p.y + 1.2f) && !BrickComing(scene, x, p.y, 1.0f);
  };
  auto away = [&]() {
    const bool left = side(-step), right = side(step);
    // With both sides open it heads for the middle, which keeps it off the outer columns.
    if (left && right) return p.x > 0 ? Plan::Left : Plan::Right;
    return left ? Plan::Left : right ? Plan::Right : Plan::None;
  };
  // Dodging comes before climbing, so a brick overhead is never answered with Up.
  if (BrickComing(scene, p.x, p.y, 0.9f)) return away();
  // Bricks appear at the top of the view: a climber kept below its middle has time to see them.
  if (pc.top() && p.y < 1.5f && LadderAt(scene, p.x, p.y + 0.8f, p.y + 2.3f) && !BrickComing(scene, p.x, p.y + 2, 1.2f))
    return Plan::Up;
  const Camera* cam = scene.mainCamera;
  // Four units above the view's lower edge: a camera at y 0 with size 8 gives -4.
  const float low = cam ? cam->transform().position().y - cam->orthographicSize + 4 : -4.0f;
  if (pc.bottom() || (pc.top() && p.y < low)) return away();
  return Plan::None;
}

void ClimberBot::Think(Scene& scene, Input& input) {
  if (held_ != Key::Other) {
    // A key is released on the second call after its press, and the next plan waits for the call
    // after that.
    if (++holdFrames_ >= 2) {
      input.KeyUp(held_);
      held_ = Key::Other;
    }
    return;
  }
  const GameManager* gm = GameManager::instance;
  GameObject* o = gm && gm->inGame && !gm->isPaused ? scene.FindWithTag("Player") : nullptr;
  const PlayerController* pc = o ? o->GetComponent<PlayerController>() : nullptr;
  if (!pc) return;
  switch (Choose(scene, *pc)) {
    case Plan::Up: held_ = Key::Up; break;
    case Plan::Left: held_ = Key::Left; break;
    case Plan::Right: held_ = Key::Right; break;
    case Plan::None: return;
  }
  holdFrames_ = 0;
  input.KeyDown(held_);
}

}  // namespace rr
