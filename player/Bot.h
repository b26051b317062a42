#pragma once
// A greedy autoplayer for tests and balancing. It reads the world and presses keys
// through Input exactly as a player would; it never writes game state.
#include "engine/core/Scene.h"
#include "engine/input/Input.h"

namespace rr {

class MovementController;

class Bot {
 public:
  // Called by the platform before each frame, after the input's BeginFrame.
  void Think(Scene& scene, Input& input);

  // Frames to wait at a ladder top before giving up on an up-jump target.
  int patience = 90;

 private:
  enum class Plan { None, Up, Left, Right };
  Plan Choose(Scene& scene, const MovementController& mc);
  void Press(Input& input, Key k);
  Key held_ = Key::Other;
  int holdFrames_ = 0;
  int waitFrames_ = 0;
};

}  // namespace rr
