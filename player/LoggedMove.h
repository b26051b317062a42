#pragma once

namespace rr {

// One recorded jump of the player: its move code and the run time it was made at.
struct LoggedMove {
  int dir = -1;  // 0 world left, 1 world right, 2 up
  float time = 0;
  LoggedMove() = default;
  LoggedMove(int d, float t) : dir(d), time(t) {}
};

}  // namespace rr
