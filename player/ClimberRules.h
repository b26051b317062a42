#pragma once
// The climber's rules of motion, in one place: the movement controller runs
// them on the real character and the bot's look-ahead runs the same ones on its
// imagined one, so the two cannot drift apart.
#include <algorithm>
#include <cmath>

#include "player/MovementController.h"

namespace rr::climber {

// Where a climber rests below a ladder's root.
constexpr float RUNG_OFFSET = 0.5625f;
// After a jump the catch waits this long (up) or this long (sideways).
constexpr float UP_JUMP_DELAY = 0.2f;
constexpr float SIDE_JUMP_DELAY = 0.125f;
// A sideways jump's small lift.
constexpr float SIDE_JUMP_LIFT = 0.2f;
// An up-jump from a slide-up ladder gets the boost when the root is closer above than this.
constexpr float SLIDE_BOOST_REACH = 3.0f;
// Ray heights above the climber's position: the low ray catches, the high one
// catches tops after an up-jump and holds a ladder the low ray has left.
constexpr float LOW_RAY = 0.2f;
constexpr float HIGH_RAY = 1.0f;
// The air's extra pull when falling faster than this; the keyboard controller's is lower.
constexpr float TOUCH_FALL_THRESHOLD = 0.4f;
constexpr float KEYS_FALL_THRESHOLD = 0.2f;

// How far a held climber moves up this frame (down on a snake, up = -1).
inline float ClimbStep(const MoveValues& m, float dt, float ts, float cs, int up, float ladderSpeed, int grabbed) {
  return dt * ((m.climbSpeed + 0.3f * cs) * static_cast<float>(up) + ladderSpeed * ts) /
         static_cast<float>(grabbed + 1);
}

// The air's pull on a free climber: heavier with every ghost holding on.
inline float AirPull(float ts, int grabbed) { return std::min(ts + 0.5f, 1.0f) * static_cast<float>(grabbed + 1); }

// One frame of flight: velocity, then position. V is glm::vec2 or glm::vec3.
template <class V>
void AirStep(const MoveValues& m, float dt, float fallThreshold, float pull, V& vel, V& pos) {
  if (vel.y < -fallThreshold) vel.y += 0.5f * m.gravity * dt;
  vel.y += pull * m.gravity * dt;
  pos += vel * dt;
}

// The height a climber rests at on a ladder whose root is at rootY.
inline float RestY(float rootY, bool snake, int height) {
  return snake ? rootY - static_cast<float>(2 * height) + 4.0f * RUNG_OFFSET : rootY - RUNG_OFFSET;
}

// A sideways jump's velocity.
inline float SideJumpVelocity(const MoveValues& m, bool left) { return (left ? -1.0f : 1.0f) * m.sideJumpSpeed; }

}  // namespace rr::climber
