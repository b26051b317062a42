#include "player/WindowsMovementController.h"

#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "ladders/Ladder.h"
#include "player/ClimberRules.h"
#include "player/Logger.h"

namespace rr {

bool WindowsMovementController::KeyHeld(int d) const {
  Input* in = scene().services.input;
  if (!in) return false;
  const float h = in->GetAxisRaw("Horizontal");
  const float v = in->GetAxisRaw("Vertical");
  return (d == MOVE_LEFT && h < 0) || (d == MOVE_RIGHT && h > 0) || (d == MOVE_UP && v != 0);
}

bool WindowsMovementController::AnyKeyHeld() const { return KeyHeld(MOVE_LEFT) || KeyHeld(MOVE_RIGHT) || KeyHeld(MOVE_UP); }

void WindowsMovementController::Move() {
  Input* in = scene().services.input;
  // While a finger is down or its sample open, and in the frame after the last
  // one lifts (when the touch scheme clears its flags), the swipes steer.
  if ((in && in->touchCount() > 0) || touchBegan || touching_) {
    if (!touching_) {
      // The touch scheme clears the lock when the finger lifts; a key whose move
      // is spent must get it back then, or a tap would let it move again.
      keyLocked_ = touchUsed;
      // A finger starts free: only a key still held keeps its lock.
      if (dir == MOVE_NONE) touchUsed = false;
    }
    MovementController::Move();
    touching_ = (in && in->touchCount() > 0) || touchBegan;
    return;
  }
  if (keyLocked_) {
    keyLocked_ = false;
    if (AnyKeyHeld()) touchUsed = true;
  }
  bool accept = false;
  if (touchDelay < 0 && dir == MOVE_NONE) {
    const float h = in ? in->GetAxisRaw("Horizontal") : 0.0f;
    const float v = in ? in->GetAxisRaw("Vertical") : 0.0f;
    if (h < 0) {
      dir = MOVE_LEFT;
    } else if (h > 0) {
      dir = MOVE_RIGHT;
    } else if (v != 0) {
      dir = MOVE_UP;
    }
    accept = dir != MOVE_NONE;
  } else if (touchUsed && dir != MOVE_NONE) {
    if (KeyHeld(dir)) {
      accept = true;
    } else {
      // The key of the last move is up again: the next press may move.
      touchUsed = false;
      dir = MOVE_NONE;
    }
  } else {
    accept = dir != MOVE_NONE;
  }

  if (accept && currentLadder && touchDelay < 0 && !touchUsed) {
    if (dir == MOVE_UP) {
      if (Logger* l = logger.Get()) l->LogMove(MOVE_UP);
      JumpUp();
    } else {
      const int code = SideMove(dir);
      if (code >= 0) {
        if (Logger* l = logger.Get()) l->LogMove(code);
      }
    }
    touchUsed = true;
    dir = MOVE_NONE;
    return;
  }
  MovementStep(climber::KEYS_FALL_THRESHOLD, in && in->anyKeyDown());
}

}  // namespace rr
