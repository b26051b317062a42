#pragma once
// A ghost follower: replays the player's logged moves a fixed delay later.
#include "player/MovementController.h"

namespace rr {

// Editor values (scene data "Follower"); the defaults are the shipped data's.
struct FollowerValues {
  float delay = 2;  // seconds behind the player
  template <class F>
  void Fields(F&& f) {
    f("delay", delay);
  }
};

class LoggedMovementController : public MovementController, public FollowerValues {
 public:
  LoggedMovementController() = default;
  int index = 0;

 protected:
  void Move() override;

 private:
  int dir = MOVE_NONE;
};

}  // namespace rr
