/*
 * Splits a character's motion between two callbacks. Update reads input and works out potentialPos
 * and vel; FixedUpdate sends the body to potentialPos and then looks for a ladder with rays. The
 * currentLadder it stores steers the next Update: climbing when one is held, flight when none is.
 * A jump clears that ladder and starts ladderCheckDelay, which restricts catching for a moment.
 * The counter grabbed has two uses: on the player it is the number of followers hanging on, on a
 * follower it tells whether it is attached.
 */
#include "player/MovementController.h"

#include <algorithm>
#include <cmath>

#include "audio_background/AudioController.h"
#include "camera/CameraScroller.h"
#include "effects/BoostParticle.h"
#include "effects/ComboParticle.h"
#include "effects/FollowerDeathParticle.h"
#include "effects/LadderHitParticle.h"
#include "engine/core/Scene.h"
#include "engine/core/Trace.h"
#include "engine/input/Input.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/physics/RigidBody.h"
#include "engine/render/Camera.h"
#include "engine/ui/EventSystem.h"
#include "game/GameManager.h"
#include "game/GameMode.h"
#include "game/Layers.h"
#include "game/RunState.h"
#include "ladders/FollowLadder.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "player/AnimationController.h"
#include "player/ClimberRules.h"
#include "player/Logger.h"

namespace rr {
namespace {

AudioController* Audio() { return AudioController::instance; }

LayerMask LadderMask(PhysicsSystem& physics) {
  int layer = physics.NameToLayer("Ladder");
  if (layer < 0) layer = LADDER_LAYER;  // also when unnamed
  return 1u << static_cast<unsigned>(layer);
}

// The ladder a segment hit belongs to: the Ladder on the hit body's object.
Ladder* LadderOf(const RaycastHit& hit) {
  if (hit.body) {
    if (Ladder* l = hit.body->gameObject().GetComponent<Ladder>()) return l;
  }
  return hit.object ? hit.object->GetComponentInParent<Ladder>() : nullptr;
}

}  // namespace

bool MovementController::IsPlayer() const { return gameObject().CompareTag("Player"); }

void MovementController::ChangeAnim(AnimState state) {
  if (anim) anim->ChangeState(static_cast<int>(state));
}

void MovementController::Start() {
  GameObject& go = gameObject();
  rb = go.GetComponent<RigidBody>();
  anim = go.GetComponent<AnimationController>();
  cp = go.GetComponent<ComboParticle>();
  bp = go.GetComponent<BoostParticle>();
  lhp = go.GetComponent<LadderHitParticle>();
  fdp = go.GetComponent<FollowerDeathParticle>();
  logger = GameManager::instance ? GameManager::instance->logger.Get() : nullptr;
  // Starts from the placed position; otherwise the first FixedUpdate would move the character to
  // the origin.
  potentialPos = transform().position();
  vel = glm::vec3(0);
  currentLadder = nullptr;
  touchDelay = 0;
  ladderCheckDelay = 0;
  atTop = isDead = touchUsed = touchBegan = boosted = heldHigh = false;
  up = 1;
  grabbed = 0;
}

void MovementController::Reset(float /*x*/) {
  isDead = false;
  GameManager* gm = GameManager::instance;
  LadderGenerator* gen = gm ? gm->ladderGenerator.Get() : nullptr;
  Ladder* first = gen ? gen->first.Get() : nullptr;
  // Without the chunk generator, the ladder of whichever generator builds the world.
  if (!gen) {
    if (const GameMode* mode = scene().FindComponent<GameMode>()) first = mode->FirstLadder();
  }
  if (first) {
    glm::vec3 lp = first->transform().position();
    // Half the height below the root: a root at y 4 with height 8 puts the character at y 0.
    glm::vec3 p(lp.x, lp.y - 0.5f * static_cast<float>(first->height), kDepth);
    transform().SetPosition(p);
    potentialPos = p;
  } else {
    potentialPos = transform().position();
  }
  up = 1;
  vel = glm::vec3(0);
  touchDelay = 0;
  ladderCheckDelay = 0;
  touchUsed = false;
  atTop = heldHigh = false;
  maxCombo = 5;
  combo = 1;
  flipped = false;
  ChangeAnim(AnimState::Spawn);
  grabbed = 0;
}

void MovementController::Update() {
  GameManager* gm = GameManager::instance;
  if (!gm || !gm->inGame || gm->isPaused) return;
  const float dt = scene().time.deltaTime;

  if (Camera* cam = scene().mainCamera) {
    // Two units below the view's lower edge: a camera at y 10 with size 8 gives 0.
    const float bottom = cam->transform().position().y - cam->orthographicSize - 2.0f;
    // isDead makes the death happen once, although the character stays below the line on later
    // frames; for the player, Reset clears it.
    if (transform().position().y < bottom && !isDead) {
      if (IsPlayer()) {
        if (AudioController* a = Audio()) a->PlayDeath();
        gm->gameObject().Invoke("OnPlayerDeath");
        isDead = true;
      } else {
        if (AudioController* a = Audio()) a->PlayFollowerDeath();
        isDead = true;
        scene().Destroy(&gameObject());
      }
    }
  }

  // The timers run on below zero without a clamp. They must be reduced before Move, which wants
  // touchDelay below 0: a value just set to 0 then passes on the next frame that has a time step.
  touchDelay -= dt;
  ladderCheckDelay -= dt;
  comboTimer -= dt;

  if (IsPlayer() || grabbed <= 0) {
    Move();
  } else {
    ChangeAnim(AnimState::FollowerRide);
    // An attached follower makes no moves of its own and takes over the player's target position.
    if (MovementController* p = gm->player.Get()) potentialPos = p->transform().position();
  }
}

void MovementController::FixedUpdate() {
  GameManager* gm = GameManager::instance;
  if (!gm || !gm->inGame) return;
  if (rb) {
    rb->MovePosition(potentialPos);
  } else {
    transform().SetPosition(potentialPos);
  }
  // An attached follower holds no ladder, so it does not cast rays either.
  if (!IsPlayer() && grabbed > 0) {
    currentLadder = nullptr;
  } else {
    currentLadder = LadderCheck();
  }
}

void MovementController::OnContact(const Contact& c) {
  // A follower that is already attached is ignored, so it adds to the player's count once. That
  // count has weight: with one follower ClimbStep halves the climb and AirPull doubles the pull.
  if (!c.other || !c.other->CompareTag("Player") || grabbed != 0) return;
  if (AudioController* a = Audio()) a->PlayFollowerGrab();
  ChangeAnim(AnimState::FollowerGrab);
  grabbed = 1;
  GameManager* gm = GameManager::instance;
  if (MovementController* p = gm ? gm->player.Get() : nullptr) p->grabbed += 1;
  if (BoxCollider* box = gameObject().GetComponent<BoxCollider>()) box->SetTrigger(true);
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "grab");
}

void MovementController::Move() {
  Input* in = scene().services.input;
  const int n = in ? in->touchCount() : 0;
  // A touch pressing a button (pause) is no gesture. The event system may see the
  // touch after this frame's Move, so a sample it turns out to hold is dropped.
  const bool onUI = EventSystem::current && EventSystem::current->pointerOnUI();
  if (onUI) touchBegan = false;
  if (n >= 1 && currentLadder && touchDelay < 0 && !touchUsed && !onUI) {
    const Touch& t = in->GetTouch(0);
    // A gesture takes two passes. The first stores the touch position and starts the wait; until
    // kSampleTime has run out the outer test fails and MovementStep keeps the character climbing.
    // The second pass then measures how far the finger has moved.
    if (!touchBegan) {
      touchDelay = kSampleTime;
      initTouchPos = t.position;
      touchBegan = true;
      return;
    }
    const glm::vec2 delta = t.position - initTouchPos;
    const float len = glm::length(delta);
    // Testing for a still finger first also keeps a zero length out of the division below.
    if (len < kStillRadius) {
      Climb();
    } else if (std::fabs(delta.x / len) < kVerticalCone) {
      JumpUp();
      if (Logger* l = logger.Get()) l->LogMove(MOVE_UP);
    } else {
      const int code = SideMove(delta.x < 0 ? MOVE_LEFT : MOVE_RIGHT);
      // A refused move is not logged, so followers get no jump the player did not make.
      if (code >= 0) {
        if (Logger* l = logger.Get()) l->LogMove(code);
      }
    }
    initTouchPos = t.position;
    // Closes the sample, so a finger that stays down and still opens a new one on the next frame.
    touchBegan = false;
    return;
  }
  const bool reach = n >= 1 && in->GetTouch(n - 1).phase == TouchPhase::Began;
  MovementStep(climber::TOUCH_FALL_THRESHOLD, reach);
  // Only lifting the finger clears touchUsed, so one long swipe cannot set off a second jump after
  // the next catch.
  if (n == 0) {
    touchUsed = false;
    touchBegan = false;
    touchDelay = 0;
  }
}

int MovementController::SideMove(int code) {
  // Works out the world direction before the edge tests. When flipped, MOVE_LEFT on screen means
  // right in the world: at x 3 it is refused, and at x 0 it jumps right and returns MOVE_RIGHT.
  const bool towardRight = (code == MOVE_RIGHT && !flipped) || (code == MOVE_LEFT && flipped);
  if (potentialPos.x > kEdgeX && towardRight) {
    ChangeAnim(AnimState::RefusedRight);
    return MOVE_NONE;
  }
  if (potentialPos.x < -kEdgeX && !towardRight) {
    ChangeAnim(AnimState::RefusedLeft);
    return MOVE_NONE;
  }
  const bool left = (code == MOVE_LEFT) != flipped;
  JumpSide(left);
  return left ? MOVE_LEFT : MOVE_RIGHT;
}

void MovementController::MovementStep(float fallThreshold, bool reach) {
  Ladder* l = currentLadder.Get();
  // A slide ladder throws its climber without waiting for input; JumpUp also lets go of the
  // ladder.
  if (l && l->gameObject().CompareTag("slide")) {
    JumpUp();
    return;
  }
  if (!l) {
    if (reach) {
      ChangeAnim(AnimState::Reach);
    } else if (vel.y < fallPoseSpeed) {
      ChangeAnim(AnimState::Fall);
    } else {
      ChangeAnim(lastJump == JUMP_UP ? AnimState::AirUp : lastJump == JUMP_LEFT ? AnimState::AirLeft : AnimState::AirRight);
    }
    AirborneIntegration(fallThreshold);
    return;
  }
  Climb();
  // Held characters have no speed, so one that runs off a ladder's end starts its fall from rest.
  vel = glm::vec3(0);
}

void MovementController::AirborneIntegration(float fallThreshold) {
  const float dt = scene().time.deltaTime;
  // With tutorialSpeed 1 and nobody attached the pull is 1, so gravity -20 takes 0.4 off vel.y in
  // a 0.02 s frame; past the fall threshold it is 0.6.
  climber::AirStep(*this, dt, fallThreshold, climber::AirPull(RunState::Current().tutorialSpeed, grabbed), vel,
                   potentialPos);
}

void MovementController::Climb() {
  Ladder* l = currentLadder.Get();
  if (!l) return;
  const float dt = scene().time.deltaTime;
  const RunState& run = RunState::Current();
  potentialPos.x = l->transform().position().x;
  if (atTop) {
    ChangeAnim(AnimState::IdleTop);
    potentialPos = LockToRung();
    // The combo drains only while resting at a top with the timer run out. At 20 a second, a combo
    // of 5 is back near 1 after about 0.2 s.
    if (comboTimer < 0 && combo > 1) {
      if (AudioController* a = Audio()) a->PlayComboDone();
      if (cp) cp->Emit(0);
      combo -= 20.0f * dt;
    }
    return;
  }
  ChangeAnim(l->gameObject().CompareTag("Snake") ? AnimState::ClimbSnake : AnimState::Climb);
  potentialPos.y += climber::ClimbStep(*this, dt, run.tutorialSpeed, run.comboSpeed, up, l->speed, grabbed);
}

void MovementController::JumpUp() {
  Ladder* l = currentLadder.Get();
  vel = glm::vec3(0, jumpUpSpeed, 0);
  ladderCheckDelay = climber::UP_JUMP_DELAY;
  // The ladder is read before currentLadder is cleared below. Within reach of the root the speed
  // becomes 11 + 8 = 19 with the default values, and boosted keeps LadderCheck from ending the
  // delay early at a top.
  if (l && l->gameObject().CompareTag("slide") &&
      (l->transform().position().y - potentialPos.y) < climber::SLIDE_BOOST_REACH) {
    vel.y += jumpBoost;
    if (bp) bp->Emit();
    comboTimer = 0.1f;
    boosted = true;
  } else {
    comboTimer = 0;
  }
  ChangeAnim(AnimState::JumpUp);
  atTop = false;
  lastJump = JUMP_UP;
  currentLadder = nullptr;
  touchUsed = true;
  if (AudioController* a = Audio()) a->PlayJump();
  if (IsPlayer()) {
    if (Trace* tr = scene().services.trace) tr->Event(scene(), "jump").Int("move", MOVE_UP);
  }
}

void MovementController::JumpSide(bool left) {
  atTop = false;
  touchUsed = true;
  // Leaving a snake sideways restores the upward climb for the next ladder.
  up = 1;
  if (left) {
    lastJump = JUMP_LEFT;
    ChangeAnim(AnimState::JumpLeft);
  } else {
    lastJump = JUMP_RIGHT;
    ChangeAnim(AnimState::JumpRight);
  }
  ladderCheckDelay = climber::SIDE_JUMP_DELAY;
  currentLadder = nullptr;
  vel = glm::vec3(climber::SideJumpVelocity(*this, left), climber::SIDE_JUMP_LIFT, 0);
  if (AudioController* a = Audio()) a->PlayJump();
  if (IsPlayer()) {
    if (Trace* tr = scene().services.trace) tr->Event(scene(), "jump").Int("move", left ? MOVE_LEFT : MOVE_RIGHT);
  }
}

void MovementController::RungCredit() {
  // The gain shrinks as the combo grows: 1 becomes 1.05, then 1.05 + 0.048 rounds to 1.10, while 4
  // rises only to 4.01.
  if (combo < maxCombo) combo += 0.05f / combo;
  const float hundredths = combo * 100.0f;
  combo = std::nearbyint(hundredths) / 100.0f;  // the default rounding mode sends halves to even
  if (AudioController* a = Audio()) {
    a->PlayClimb(0.2f * combo);
    a->PlayClimbTick(combo);
  }
  if (cp) cp->Emit(combo);
  comboTimer = 0.1f;
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "credit").Float("combo", combo);
}

// Returns the ladder to hold from now on, or null to let go or stay free. It also carries out the
// effects of a catch, so calling it is not a plain query.
Ladder* MovementController::LadderCheck() {
  PhysicsSystem* physics = scene().services.physics;
  if (!physics) return nullptr;
  const LayerMask mask = LadderMask(*physics);
  const glm::vec3 pos = transform().position();
  const glm::vec3 fwd = transform().forward();
  const bool player = IsPlayer();
  const bool held = currentLadder.Get() != nullptr;

  // During the delay the low ray is not cast, since it could catch the ladder just left. Only a
  // top met by the high ray after an unboosted up-jump ends the wait early.
  if (ladderCheckDelay > 0) {
    auto hit = physics->Raycast(pos + glm::vec3(0, climber::HIGH_RAY, 0), fwd, mask);
    if (!hit || !hit->object || !hit->object->CompareTag("Top") || lastJump != JUMP_UP || boosted) return nullptr;
    Ladder* l = LadderOf(*hit);
    if (!l) return nullptr;
    atTop = true;
    heldHigh = false;
    touchDelay = 0;
    ladderCheckDelay = 0;
    if (player && !held) {
      if (Trace* tr = scene().services.trace) tr->Event(scene(), "catch").Int("code", l->code).Bool("top", true);
    }
    return l;
  }

  auto hit = physics->Raycast(pos + glm::vec3(0, climber::LOW_RAY, 0), fwd, mask);
  const bool low = hit.has_value();
  // The high ray is a fallback for a free character or one already held by it. A ladder held by
  // the low ray is let go as soon as that ray misses.
  if (!hit && (!held || heldHigh)) hit = physics->Raycast(pos + glm::vec3(0, climber::HIGH_RAY, 0), fwd, mask);
  Ladder* l = hit ? LadderOf(*hit) : nullptr;
  // A missing hit leaves l null, so hit is not read then. A held ladder can be swapped for another
  // through the low ray, but not through the high one.
  if (!l || !hit->object || (held && !low && l != currentLadder.Get())) {
    atTop = false;
    heldHigh = false;
    return nullptr;
  }
  // Let go at once, a ladder met by the high ray alone would be caught again
  // every other step, its catch restarting each time.
  heldHigh = !low;
  GameObject& root = l->gameObject();
  GameObject& seg = *hit->object;
  const float rootX = root.transform().position().x;

  // A ladder's first-catch effect happens once: climbing off its end and catching
  // it again does not turn the view again.
  if (player && !held && !l->caught) {
    l->caught = true;
    if (root.CompareTag("Reverse")) {
      if (AudioController* a = Audio()) a->PlayReverse();
      if (Camera* cam = scene().mainCamera) {
        if (auto* scroller = cam->gameObject().GetComponent<CameraScroller>()) scroller->Rotate();
      }
    } else if (root.CompareTag("Follow")) {
      if (AudioController* a = Audio()) a->PlayFollowerSpawn();
      if (auto* fl = root.GetComponent<FollowLadder>()) {
        Logger* lg = logger.Get();
        fl->SpawnFollower(potentialPos.y, lg ? lg->index : 0);
      }
    } else if (root.CompareTag("Snake")) {
      up = -1;
      if (AudioController* a = Audio()) a->PlaySnake();
    } else if (root.CompareTag("slide")) {
      // The catch only centres the climber and stops its sideways motion; the throw comes from
      // MovementStep once it sees the held ladder's tag.
      potentialPos.x = rootX;
      vel.x = 0;
      comboTimer = 3;
      if (AudioController* a = Audio()) a->PlayBoost();
    }
  }

  // Must come before the credit test below, so that a top segment earns no rung credit.
  if (seg.CompareTag("Top")) atTop = true;

  if (player && seg.CompareTag("Untagged") && !atTop) {
    // The new tag fails the Untagged test on later steps, so a rung pays once however long the
    // climber stays on it.
    seg.tag = "Marked";
    RungCredit();
  }

  // Runs only on the step that takes hold, so the sound and the catch pose do not start again on
  // each physics step.
  if (!held) {
    if (bp) bp->Stop();
    if (AudioController* a = Audio()) a->PlayCatch();
    potentialPos.x = rootX;
    ChangeAnim(lastJump == JUMP_UP ? AnimState::Reach : lastJump == JUMP_LEFT ? AnimState::CatchLeft : AnimState::CatchRight);
    if (player) {
      if (Trace* tr = scene().services.trace) tr->Event(scene(), "catch").Int("code", l->code).Bool("top", atTop);
    }
  }

  boosted = false;
  return l;
}

glm::vec3 MovementController::LockToRung() {
  Ladder* l = currentLadder.Get();
  if (!l) return potentialPos;
  const glm::vec3 lp = l->transform().position();
  const float x = potentialPos.x + 0.1f * (lp.x - potentialPos.x);
  // An ordinary ladder with its root at y 10 gives a rest height of 10 - 0.5625 = 9.4375; a snake
  // of height 3 gives 10 - 6 + 2.25 = 6.25, near its lower end.
  return glm::vec3(x, climber::RestY(lp.y, l->gameObject().CompareTag("Snake"), l->height), kDepth);
}

}  // namespace rr
