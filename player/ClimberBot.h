#pragma once
// A plain autoplayer for the 3D climber (--bot in its scene), for headless runs
// and pictures. It reads the climber, the ladders and the bricks and plays only
// through keys: Up from a ladder's top when a ladder waits above, Left or Right
// to a neighbouring ladder when a brick comes down its column, when it rests at
// a bottom rung, or when its ladder is carrying it out of the view.
#include "engine/core/Scene.h"
#include "engine/input/Input.h"

namespace rr {

class PlayerController;
class Ladder;

class ClimberBot {
 public:
  void Think(Scene& scene, Input& input);

  enum class Plan { None, Up, Left, Right };
  Plan Choose(Scene& scene, const PlayerController& pc) const;

 private:
  Key held_ = Key::Other;
  int holdFrames_ = 0;
};

}  // namespace rr
