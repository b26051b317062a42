/*
 * Moves a brick vertically at a speed drawn once in Start, until it touches the player or drops
 * below y = -8.5.
 */
#include "player/Brick.h"

#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "engine/physics/RigidBody.h"
#include "game/RunState.h"

namespace rr {

void Brick::Start() {
  rb = gameObject().GetComponent<RigidBody>();
  vel = glm::vec3(0, Random::Range(minVel, maxVel), 0);
}

void Brick::Update() {
  if (RunState::Current().isPaused) return;
  const glm::vec3 p = transform().position() + vel * scene().time.deltaTime;
  if (rb) {
    rb->MovePosition(p);
  } else {
    transform().SetPosition(p);
  }
  // Leaving the bottom spawns no brickBreak; only a player contact does.
  if (p.y < -8.5f) scene().Destroy(&gameObject());
}

void Brick::OnContact(const Contact& c) {
  // A brick already awaiting destruction ignores further contacts, so brickBreak is cloned at most
  // once.
  if (!c.other || !c.other->CompareTag("Player") || gameObject().destroyPending()) return;
  if (brickBreak) scene().Clone(brickBreak, transform().position(), glm::quat(1, 0, 0, 0), gameObject().parent());
  scene().Destroy(&gameObject());
}

}  // namespace rr
