/*
 * Moves the climber with a small state machine run by Update: airborne while isJumping is set,
 * otherwise on a ladder. Either branch works out potentialPos, and the end of Update hands it to
 * the rigid body, so helpers such as LockToRung change the target and not the body itself. Ray
 * finds the ladder ahead and tells the two branches when to switch. The delay counter is shared:
 * it holds off catching a ladder after a jump and holds off judging a new touch. Deaths by falling
 * and by brick share isDead, so one life reports one death.
 */
#include "player/PlayerController.h"

#include <algorithm>
#include <cmath>

#include "audio_background/AudioController.h"
#include "effects/ParticleEffect.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Trace.h"
#include "engine/input/Input.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/physics/RigidBody.h"
#include "engine/render/Animator.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/ui/EventSystem.h"
#include "game/GameManager.h"
#include "game/Layers.h"
#include "ladders/Coin.h"
#include "ladders/Ladder.h"

namespace rr {

namespace {
// A living climber below this height dies.
constexpr float kDeathY = -8.5f;
constexpr float kSpawnY = 15.0f;
// Pixels a touch must move up in one frame to count as a drag up.
constexpr float kDragUp = 10.0f;
}  // namespace

void PlayerController::Awake() {}

// References set beforehand win, and children are searched for the animator and renderer only when
// those are unset. SetSkin comes last because it colours the renderer found here.
void PlayerController::Start() {
  rb = gameObject().GetComponent<RigidBody>();
  dust = gameObject().GetComponentInChildren<ParticleEffect>();
  if (!anim) anim = gameObject().GetComponentInChildren<Animator>();
  if (!renderer) renderer = gameObject().GetComponentInChildren<SkinnedMeshRenderer>();
  SetSkin();
}

// The draw is used directly as an index, so this relies on Range leaving out its upper bound.
void PlayerController::SetSkin() {
  if (skins.empty()) return;
  const int i = Random::Range(0, static_cast<int>(skins.size()));
  if (SkinnedMeshRenderer* r = renderer.Get()) r->color = skins[static_cast<size_t>(i)];
}

// potentialPos is set to the spawn point too, so no target from the last life survives. With no
// ladder in reach there, the next Update sets isJumping and the fall begins from zero velocity.
void PlayerController::Reset(int x) {
  isDead = false;
  isJumping = isFalling = atTop = atBot = false;
  currentLadder.Reset();
  transform().SetPosition(glm::vec3(static_cast<float>(x), kSpawnY, CLIMBER_Z));
  potentialPos = transform().position();
  vel = glm::vec3(0);
  SetSkin();
}

Ladder* PlayerController::ladder() const { return currentLadder.Get(); }

void PlayerController::SetBool(const char* name, bool v) {
  if (Animator* a = anim.Get()) a->SetBool(name, v);
}

// Returns the object hit, whose tag the callers compare with "Top" or "Bot". On a miss ladderOut
// is left untouched, so callers set it to null first.
GameObject* PlayerController::Ray(glm::vec3 from, Ladder** ladderOut) const {
  PhysicsSystem* physics = scene().services.physics;
  if (!physics) return nullptr;
  int layer = physics->NameToLayer("Ladder");
  // A negative index means the name is unknown, and it must not reach the shift that builds the
  // mask.
  if (layer < 0) layer = LADDER_LAYER;
  auto hit = physics->Raycast(from, transform().forward(), 1u << static_cast<unsigned>(layer));
  if (!hit) return nullptr;
  if (ladderOut) {
    *ladderOut = nullptr;
    // The ladder is looked for on the hit body first, then up the parents of the hit object.
    if (hit->body) *ladderOut = hit->body->gameObject().GetComponent<Ladder>();
    if (!*ladderOut && hit->object) *ladderOut = hit->object->GetComponentInParent<Ladder>();
  }
  return hit->object;
}

float PlayerController::LockToRung() {
  Ladder* l = currentLadder.Get();
  if (!l) return 0;
  const glm::vec3 lp = l->transform().position();
  // Rungs 1 .. height-1 only: rung 0 is above the top segment, rung height below the bottom one.
  const float usable = static_cast<float>(std::max(l->height - 1, 1));
  // Rungs are counted downwards from the ladder's origin. With the ladder at y 0 and
  // potentialPos.y at -1.2, (0 + 1.2 + 0.4274) / 0.5719 is 2.85, which rounds to rung 3; the
  // target y becomes 0.4274 - 3 * 0.5719 = -1.288.
  float k = std::nearbyint((lp.y - potentialPos.y + RUNG_OFFSET) / RUNG_SPACING);
  k = std::clamp(k, 1.0f, usable);
  const float x = transform().position().x;
  // Each call closes a tenth of the sideways gap, so the climber slides to the ladder's middle:
  // from x 1 towards 2 gives 1.1.
  potentialPos = glm::vec3(x + (lp.x - x) * 0.1f, lp.y + RUNG_OFFSET - RUNG_SPACING * k, CLIMBER_Z);
  GameObject* a = Ray(potentialPos + glm::vec3(0, -0.1f, 0));
  // The rung number alone is not enough: the segment just below the target must also carry the end
  // tag.
  atTop = k == 1 && a && a->CompareTag("Top");
  GameObject* b = Ray(potentialPos + glm::vec3(0, -0.2f, 0));
  atBot = k == static_cast<float>(l->height - 1) && b && b->CompareTag("Bot");
  return k;
}

void PlayerController::RestPose() {
  if (ParticleEffect* d = dust.Get()) d->Stop();
  // This must run before the animator calls below, which pass on the atTop and atBot it has just
  // worked out.
  LockToRung();
  SetBool("isMoving", false);
  SetBool("atTop", atTop);
  SetBool("atBot", atBot);
  SetBool("isLeaning", false);
  if (Animator* a = anim.Get()) a->SetFloat("leanSpeed", 1);
  isJumping = isFalling = false;
}

void PlayerController::TopJump() {
  if (AudioController* a = AudioController::instance) a->PlayJump();
  isJumping = true;
  if (ParticleEffect* d = dust.Get()) d->Stop();
  vel = topJumpVel;
  atTop = atBot = false;
  SetBool("isJumping", true);
  // Update counts this down and looks for a ladder only below zero, so the first ten airborne
  // frames cannot catch the ladder just left; the eleventh can.
  delay = 10;
}

void PlayerController::LeanJump(bool left) {
  if (AudioController* a = AudioController::instance) a->PlayJump();
  isJumping = true;
  if (ParticleEffect* d = dust.Get()) d->Stop();
  vel = leanJumpVel;
  SetBool("isMoving", false);
  SetBool("isLeaning", true);
  SetBool("leanLeft", false);
  delay = 5;
  if (left) {
    // leanJumpVel is written for the right: {3, 4, 0} becomes {-3, 4, 0}.
    vel.x = -vel.x;
    SetBool("leanLeft", true);
  }
}

void PlayerController::Update() {
  GameManager* gm = GameManager::instance;
  const bool inRun = gm && gm->inGame;
  // The game manager starts runs without knowing this climber: a new run is a new life.
  if (inRun && !wasInRun_) Reset(0);
  if (!inRun && wasInRun_) {
    // Out of the way until the next run, like the game manager parks its own player.
    isDead = true;
    currentLadder.Reset();
    transform().SetPosition(glm::vec3(transform().position().x, kSpawnY, CLIMBER_Z));
  }
  // Stored before the early return below, so each start or end of a run is acted on once.
  wasInRun_ = inRun;
  // inRun is false when there is no game manager, so the test order keeps gm from being read as
  // null.
  if (!inRun || gm->isPaused) {
    RestPose();
    return;
  }
  const float dt = scene().time.deltaTime;
  const glm::vec3 pos = transform().position();

  if (pos.y < kDeathY && !isDead) {
    if (AudioController* a = AudioController::instance) a->PlayDeath();
    gm->gameObject().Invoke("OnPlayerDeath");
    isDead = true;
    vel = glm::vec3(0);
  }

  if (isJumping) {
    // Velocity changes before position: at dt 0.02 a vel.y of 9 drops to 8.6, and the climber
    // rises 0.172.
    vel.y += gravity * dt;
    potentialPos = pos + vel * dt;
    isFalling = vel.y < 0;
    delay -= 1;
    if (delay < 0) {
      Ladder* hitLadder = nullptr;
      if (Ray(pos, &hitLadder)) {
        if (AudioController* a = AudioController::instance) a->PlayCatch();
        currentLadder = hitLadder;
        isJumping = atTop = atBot = false;
        SetBool("atTop", false);
        SetBool("atBot", false);
      }
    }
  } else {
    Ladder* hitLadder = nullptr;
    if (Ray(pos, &hitLadder)) {
      isJumping = isFalling = false;
      currentLadder = hitLadder;
    } else {
      isJumping = true;
    }
    const Ladder* l = currentLadder.Get();
    // The climber rides along with its ladder, even in frames where it does not climb.
    potentialPos = pos + glm::vec3(0, (l ? l->speed : 0.0f) * dt, 0);

    Input* in = scene().services.input;
    // A touch pressing a button (pause) is no gesture.
    const bool onUI = EventSystem::current && EventSystem::current->pointerOnUI();
    const int touches = in && !onUI ? in->touchCount() : 0;
    const bool keyLeft = in && in->GetActionDown(Action::Left);
    const bool keyRight = in && in->GetActionDown(Action::Right);
    const bool keyUp = in && in->GetActionDown(Action::Up);
    if (touches >= 1) {
      const Touch& t = in->GetTouch(0);
      delay -= 1;
      if (t.phase == TouchPhase::Began) {
        // A new touch gets a few frames to show whether it is a drag: the count runs 2, 1, 0, -1,
        // so the fourth frame after this one decides.
        delay = 3;
      } else if (delay < 0) {
        if (t.deltaPosition.y >= kDragUp) {
          // A drag up away from the top does nothing; it does not turn into a lean.
          if (atTop) TopJump();
        } else {
          const float width = scene().services.app ? static_cast<float>(scene().services.app->screenWidth) : 0.0f;
          LeanJump(t.position.x < width * 0.5f);
        }
      }
    } else if (keyUp && atTop) {
      TopJump();
    } else if (keyLeft || keyRight) {
      // Left wins when both keys go down in the same frame.
      LeanJump(keyLeft);
    } else if (atTop) {
      RestPose();
    } else {
      if (ParticleEffect* d = dust.Get(); d && !d->isPlaying()) d->Play();
      atBot = false;
      potentialPos.y += moveSpeed * dt;
      GameObject* a = Ray(potentialPos + glm::vec3(0, -0.1f, 0));
      GameObject* b = Ray(potentialPos + glm::vec3(0, -0.2f, 0));
      if ((a && a->CompareTag("Top")) || (b && b->CompareTag("Bot"))) {
        // The probes only show that an end segment is near; LockToRung decides from the rung
        // number whether atTop or atBot holds.
        LockToRung();
        SetBool("atTop", atTop);
        SetBool("atBot", atBot);
        SetBool("isMoving", false);
      } else {
        SetBool("isMoving", true);
      }
    }
  }
  SetBool("isJumping", isJumping);
  SetBool("isFalling", isFalling);
  if (rb) {
    rb->MovePosition(potentialPos);
  } else {
    transform().SetPosition(potentialPos);
  }
}

void PlayerController::OnContact(const Contact& c) {
  if (!c.other) return;
  GameManager* gm = GameManager::instance;
  // The isDead test keeps a second brick, or one met after a fall, from reporting another death.
  if (c.other->CompareTag("Brick") && !isDead) {
    if (Trace* tr = scene().services.trace) tr->Event(scene(), "brick hit");
    if (AudioController* a = AudioController::instance) {
      a->PlayBump();
      a->PlayDeath();
    }
    if (gm) gm->gameObject().Invoke("OnPlayerDeath");
    isDead = true;
  } else if (c.other->CompareTag("Coin") && !c.other->GetComponent<Coin>()) {
    // The game's coins pay their own value on touching the climber; only a bare
    // coin object is paid from here, so no coin counts twice.
    if (gm) gm->gameObject().Invoke("OnCoin", coinValue);
  }
}

}  // namespace rr
