#pragma once
// Moves the climbing character (tag "Player") or a ghost follower: climbing,
// jumps, air physics, ladder catching and rung credit, death below the view.
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "game/Layers.h"
#include "player/LoggedMove.h"

namespace rr {

class RigidBody;
class AnimationController;
class ComboParticle;
class BoostParticle;
class LadderHitParticle;
class FollowerDeathParticle;
class Logger;
class Ladder;
enum class AnimState : int;

// Editor values (scene data "MovementController"); the defaults are the shipped data's.
struct MoveValues {
  float climbSpeed = 3.5f;
  float jumpUpSpeed = 11;
  float jumpBoost = 8;
  float sideJumpSpeed = 9;
  float gravity = -20;  // negative pulls down
  // Falling faster than this (units/s, negative) shows the falling pose (drawing only).
  float fallPoseSpeed = -9;
  template <class F>
  void Fields(F&& f) {
    f("climbSpeed", climbSpeed);
    f("jumpUpSpeed", jumpUpSpeed);
    f("jumpBoost", jumpBoost);
    f("sideJumpSpeed", sideJumpSpeed);
    f("gravity", gravity);
    f("fallPoseSpeed", fallPoseSpeed);
  }
};

class MovementController : public Component, public MoveValues {
 public:
  // The kind of the last jump (the air and catch poses follow it).
  enum Jump : int { JUMP_UP = 0, JUMP_LEFT = 1, JUMP_RIGHT = 2 };

  MovementController() = default;

  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnContact(const Contact& c) override;

  // Puts the character at the bottom of the generator's first ladder for a new life.
  void Reset(float x);

 protected:
  // Per-frame input and movement; the base reads touch gestures.
  virtual void Move();

  void Climb();
  void JumpUp();
  void JumpSide(bool left);
  // Shared by every Move: slide throw, air pose and integration, or climbing.
  void MovementStep(float fallThreshold, bool reach);
  void AirborneIntegration(float fallThreshold);
  void RungCredit();
  // A sideways move asked for as MOVE_LEFT or MOVE_RIGHT on screen, mirrored
  // when flipped and refused outward in an outer column; returns the world code
  // jumped (MOVE_LEFT, MOVE_RIGHT) or MOVE_NONE when refused.
  int SideMove(int code);
  Ladder* LadderCheck();
  glm::vec3 LockToRung();
  // Requests an animation state when the object has an animation controller.
  void ChangeAnim(AnimState state);
  bool IsPlayer() const;

  RigidBody* rb = nullptr;
  AnimationController* anim = nullptr;
  ComboParticle* cp = nullptr;
  BoostParticle* bp = nullptr;
  LadderHitParticle* lhp = nullptr;
  FollowerDeathParticle* fdp = nullptr;
  Ref<Logger> logger;

 public:
  Ref<Ladder> currentLadder;
  bool flipped = false;

 protected:
  glm::vec3 potentialPos{0};

 public:
  glm::vec3 vel{0};

 protected:
  glm::vec2 initTouchPos{0};

 public:
  bool atTop = false;

 protected:
  bool isDead = false;
  bool touchUsed = false;
  bool touchBegan = false;
  bool boosted = false;
  // The held ladder was caught by the high ray and the low ray has not met it
  // yet: the high ray keeps it held meanwhile.
  bool heldHigh = false;
  int lastJump = JUMP_RIGHT;
  int up = 1;        // -1 climbs down a snake

 public:
  int grabbed = 0;
  float maxCombo = 5;
  float combo = 1;

 protected:
  float comboTimer = 0;
  float touchDelay = 0;
  float ladderCheckDelay = 0;

 public:
  static constexpr float kDepth = CHARACTER_Z;
  static constexpr float kEdgeX = 2.75f;
  static constexpr float kSampleTime = 0.07f;
  static constexpr float kStillRadius = 5.0f;
  static constexpr float kVerticalCone = 0.35f;

  // Read-only views for the bot, the camera and tests.
  glm::vec3 targetPosition() const { return potentialPos; }
  bool inputLocked() const { return touchUsed; }
  float jumpDelay() const { return ladderCheckDelay; }
  bool sampling() const { return touchBegan; }  // a finger is down and its sample open
  int climbSense() const { return up; }
  bool dead() const { return isDead; }
};

}  // namespace rr
