#include "player/Bot.h"

namespace rr {

void Bot::Think(Scene& /*scene*/, Input& /*input*/) {}

Bot::Plan Bot::Choose(Scene& /*scene*/, const MovementController& /*mc*/) { return Plan::None; }

void Bot::Press(Input& input, Key k) {
  input.KeyDown(k);
  held_ = k;
  holdFrames_ = 0;
}

}  // namespace rr
