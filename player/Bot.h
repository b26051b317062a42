#pragma once
// A greedy autoplayer for tests and balancing. It reads the world (the game
// manager, the player's controller, the ladders) and plays only through Input,
// as a player would: keys for the keyboard controller, swipes for the touch one.
// It never writes game state.
#include "engine/core/Scene.h"
#include "engine/input/Input.h"

namespace rr {

class MovementController;
class Ladder;

class Bot {
 public:
  // Called by the platform before each frame, after the input's BeginFrame.
  void Think(Scene& scene, Input& input);

  // Frames to wait at a ladder top for a reachable ladder before jumping up anyway.
  int patience = 45;

  enum class Plan { None, Up, ScreenLeft, ScreenRight };
  // The move the bot would make now (also for tests).
  Plan Choose(Scene& scene, const MovementController& mc);

 private:
  struct Seg {
    float y = 0, halfH = 0.25f;
    bool top = false;
  };
  struct Span {
    const Ladder* ladder = nullptr;
    float x = 0, halfW = 0.4f, low = 0, high = 0;  // column x, lowest and highest rung y
    float vy = 0;                                  // vertical speed at the current pace
    bool snake = false;
    std::vector<Seg> segs;
  };
  struct Landing {
    const Span* span = nullptr;
    float y = 0;  // the character's height when caught
  };
  void Act(Scene& scene, Input& input, Plan plan, bool keyboard);
  void Collect(Scene& scene);
  // Plays a jump forward with the controller's own air rules; the first ladder met.
  Landing Predict(const MovementController& mc, glm::vec3 p, glm::vec3 v, bool up) const;
  // How good it is to hold a ladder at height y: room left to climb, snakes worst.
  float Value(const Span& s, float y, float viewBottom) const;

  std::vector<Span> spans_;
  Key held_ = Key::Other;
  int holdFrames_ = 0;
  int cooldown_ = 0;
  int waited_ = 0;
  int touchFrames_ = -1;  // a swipe in progress: frames since the finger went down
  glm::vec2 start_{0};
  glm::vec2 swipe_{0};
};

}  // namespace rr
