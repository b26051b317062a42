#pragma once
// Frame-by-frame sprite animation: numbered states, each a range of frames, with
// exit frames and high-priority cut-ins. Shows a frame through onFrame.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"

namespace rr {

// The climbers' animation states, numbered in the order of the "player" and
// "ghost" animations' ranges in the sprite sheet.
enum class AnimState : int {
  IdleTop = 0,
  Climb,
  JumpUp,
  AirUp,
  Reach,
  JumpLeft,
  AirLeft,
  CatchLeft,
  JumpRight,
  AirRight,
  CatchRight,
  RefusedLeft,
  RefusedRight,
  ClimbSnake,
  Spawn,
  FollowerGrab,
  FollowerRide,
  Fall,  // falling fast, out of reach of any ladder
};

class AnimationController : public Component {
 public:
  struct Range {
    std::string name;
    int first = 0;
    int last = 0;
    float speed = 0;  // scene value: the rate (0 means 1); after Start: its reciprocal
    int exit = 0;     // scene value: 0 none; after Start: -1 none
    bool highPriority = false;
    Range() = default;
    Range(int f, int l) : first(f), last(l) {}
    Range(int f, int l, int e, float s) : first(f), last(l), speed(1.0f / s), exit(e) {}
  };

  bool comboSensitive = false;
  int defaultState = 0;
  float time = 0.05f;
  std::vector<Range> animRanges;
  // Frame indices of the sprite sheet, in sheet order (the renderer maps them to sprites).
  std::vector<int> sprites;
  // The sprite index shown last, -1 before the first tick; onFrame is told of each one.
  int shownFrame = -1;
  std::function<void(int)> onFrame;

  void Start() override;
  void Update() override;
  void ChangeState(int newState);

  int currentState() const { return state; }
  int pendingState() const { return nextState; }
  int currentFrame() const { return frame; }

 private:
  const Range* RangeOf(int s) const;
  int state = 0;
  int nextState = 0;
  float timer = 0;
  bool stateChanged = false;
  int frame = 0;
};

}  // namespace rr
