#pragma once

namespace rr {

// Move codes as the log stores them and the trace shows them (world directions).
enum MoveCode : int { MOVE_NONE = -1, MOVE_LEFT = 0, MOVE_RIGHT = 1, MOVE_UP = 2 };

// One recorded jump of the player: its move code and the run time it was made at.
struct LoggedMove {
  int dir = MOVE_NONE;
  float time = 0;
  LoggedMove() = default;
  LoggedMove(int d, float t) : dir(d), time(t) {}
};

}  // namespace rr
