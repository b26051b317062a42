#pragma once
// Keyboard steering: horizontal keys jump sideways, vertical keys jump up; one move per press.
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
  int dir = -1;  // -1 none, 0 left key, 1 right key, 2 vertical key
};

}  // namespace rr
