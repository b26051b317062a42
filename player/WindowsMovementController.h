#pragma once
// Keyboard steering: horizontal keys jump sideways, vertical keys jump up; one move per press.
// Touches (the mouse is touch 0) steer too, by the swipes of the touch scheme.
#include "player/MovementController.h"

namespace rr {

class WindowsMovementController : public MovementController {
 public:
  WindowsMovementController() = default;
  int pendingMove() const { return dir; }

 protected:
  void Move() override;

 private:
  bool KeyHeld(int d) const;
  bool AnyKeyHeld() const;
  int dir = MOVE_NONE;  // the key of the move: left, right or up (either vertical key)
  bool touching_ = false;  // the touch scheme had the last frame
  bool keyLocked_ = false;  // a key's move was spent when a touch took over
};

}  // namespace rr
