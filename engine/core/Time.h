#pragma once
// Frame timing, owned by the scene and advanced by the frame loop.
namespace rr {

struct Time {
  float deltaTime = 0;          // scaled duration of this frame (the fixed step inside fixed steps)
  float unscaledDeltaTime = 0;  // wall-clock duration of this frame
  float time = 0;               // game time: sum of scaled deltas
  float unscaledTime = 0;       // sum of unscaled deltas
  double realtimeSinceStartup = 0;
  float timeScale = 1;
  float fixedDeltaTime = 1.0f / 60.0f;
  float maximumDeltaTime = 1.0f / 3.0f;  // longest frame the simulation will take in one go
  int maxFixedStepsPerFrame = 8;
  int frameCount = 0;
  bool inFixedStep = false;
  // The world's clock is stopped (pause screen): deltaTime is 0, game time and
  // fixed steps stand still, so game-time waits wait; unscaled and real time run on.
  bool worldStopped = false;
};

}  // namespace rr
