#pragma once
// A ghost follower: replays the player's logged moves a fixed delay later.
#include "player/MovementController.h"

namespace rr {

class LoggedMovementController : public MovementController {
 public:
  LoggedMovementController() = default;
  float delay = 0;
  int index = 0;

 protected:
  void Move() override;

 private:
  int dir = -1;
};

}  // namespace rr
