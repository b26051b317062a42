#include "camera/CameraScroller.h"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Trace.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "game/GameManager.h"
#include "game/RunState.h"
#include "ladders/LadderGenerator.h"
#include "player/Logger.h"
#include "player/MovementController.h"

namespace rr {

namespace {
const glm::vec3 kRest(0, 1, -10);
}  // namespace

void CameraScroller::Start() {
  if (GameManager::instance) player = GameManager::instance->player;
  maxY = 1;
  const Camera* cam = gameObject().GetComponent<Camera>();
  if (!cam) cam = scene().mainCamera;
  scrollY = 0.43f * (cam ? cam->orthographicSize : 5.0f);
}

void CameraScroller::Update() {
  const GameManager* gm = GameManager::instance;
  const RunState& run = RunState::Current();
  const bool inGame = run.inGame;
  const float dt = scene().time.deltaTime;
  Transform& tf = transform();
  MovementController* p = player.Get();
  if (!p && gm) {
    // The manager picks its player before the first frame; follow it if it came later.
    player = gm->player;
    p = player.Get();
  }
  glm::vec3 pos = tf.position();
  if (!inGame || time > 0) {
    pos = pos + (kRest - pos) * 0.5f;
    tf.SetPosition(pos);
    tf.SetRotation(glm::quat(1, 0, 0, 0));
    maxY = 1;
    moved = false;
    time -= dt;
    if (!inGame) time = 0.3f;
  } else if (p && p->transform().position().y > pos.y + scrollY && p->currentLadder) {
    pos.y += dt * (p->transform().position().y - pos.y);
    tf.SetPosition(pos);
    // The run's first ladder brings the character in high in the view, so the
    // camera follows it up that ladder at once: that is no climb until the
    // player has jumped. Counted, it ended the intro before the character
    // reached the top, and the world never waited there with the first-run hint.
    const LadderGenerator* lg = gm ? gm->ladderGenerator.Get() : nullptr;
    const Logger* log = gm ? gm->logger.Get() : nullptr;
    const bool firstClimb = lg && lg->first && p->currentLadder.Get() == lg->first.Get() && log && log->index == 0;
    if (!firstClimb) moved = true;
  } else {
    pos.y = maxY + 0.25f * run.tutorialSpeed * dt;
    tf.SetPosition(pos);
  }
  if (pos.y > maxY) maxY = pos.y;
}

void CameraScroller::Rotate() {
  if (rotating) return;
  StartRoutine("RotateAux", RotateAux());
}

void CameraScroller::SetFade(float alpha) {
  if (SpriteRenderer* f = fade.Get()) {
    f->color.a = alpha;
    f->gameObject().SetActive(alpha > 0);
  }
}

Routine CameraScroller::RotateAux() {
  rotating = true;
  float z = 0;
  const float speed = 540;
  if (MovementController* p = player.Get()) {
    p->flipped = !p->flipped;
    if (Trace* tr = scene().services.trace) tr->Event(scene(), "flip").Bool("flipped", p->flipped);
  }
  // Reduced motion: the same time and the same world, but the view fades out,
  // turns over at once half-way and fades back in.
  const GameManager* gm = GameManager::instance;
  const bool fadeOnly = gm && gm->reducedMotion;
  bool turned = false;
  while (z < 180) {
    const float dt = scene().time.deltaTime;
    float step = speed * dt;
    z += step;
    if (z > 180) step -= z - 180;
    if (!fadeOnly) {
      transform().Rotate(glm::vec3(0, 0, step));
    } else {
      if (!turned && z >= 90) {
        transform().Rotate(glm::vec3(0, 0, 180));
        turned = true;
      }
      SetFade(1 - std::min(1.0f, std::abs(z - 90) / 90));
    }
    maxY -= 5 * dt;
    co_await NextFrame{};
  }
  if (fadeOnly && !turned) transform().Rotate(glm::vec3(0, 0, 180));
  SetFade(0);
  rotating = false;
}

}  // namespace rr
