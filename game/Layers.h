#pragma once
// The collision layers of the game's objects and the depth its characters stand
// at: one definition for the scenes that set them and the components that test them.

namespace rr {

enum GameLayer : int {
  LADDER_LAYER = 8,    // ladder segments, what the climbers' rays test
  BRICK_LAYER = 9,     // the 3D climber's falling bricks
  ROOT_LAYER = 10,     // ladder roots: untag the ends of ladders they touch
  PLAYER_LAYER = 11,
  COIN_LAYER = 12,
  GHOST_LAYER = 13,
  EFFECTS_LAYER = 14,  // ignored against every other layer
};

// The characters' depth, just in front of the ladders (at -1).
constexpr float CHARACTER_Z = -1.210115f;

}  // namespace rr
