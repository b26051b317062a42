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
  return (d == 0 && h < 0) || (d == 1 && h > 0) || (d == 2 && v != 0);
}

bool WindowsMovementController::AnyKeyHeld() const { return KeyHeld(0) || KeyHeld(1) || KeyHeld(2); }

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
      if (dir == -1) touchUsed = false;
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
  if (touchDelay < 0 && dir == -1) {
    const float h = in ? in->GetAxisRaw("Horizontal") : 0.0f;
    const float v = in ? in->GetAxisRaw("Vertical") : 0.0f;
    if (h < 0) {
      dir = 0;
    } else if (h > 0) {
      dir = 1;
    } else if (v != 0) {
      dir = 2;
    }
    accept = dir != -1;
  } else if (touchUsed && dir != -1) {
    if (KeyHeld(dir)) {
      accept = true;
    } else {
      // The key of the last move is up again: the next press may move.
      touchUsed = false;
      dir = -1;
    }
  } else {
    accept = dir != -1;
  }

  if (accept && currentLadder && touchDelay < 0 && !touchUsed) {
    if (dir == 2) {
      if (Logger* l = logger.Get()) l->LogMove(2);
      JumpUp();
    } else {
      const int code = SideMove(dir);
      if (code >= 0) {
        if (Logger* l = logger.Get()) l->LogMove(code);
      }
    }
    touchUsed = true;
    dir = -1;
    return;
  }
  MovementStep(climber::KEYS_FALL_THRESHOLD, in && in->anyKeyDown());
}

}  // namespace rr
