#pragma once
// Real time in, whole simulation steps out. A window shows frames at whatever rate
// the display keeps, while the game always moves in steps of the same length, so a
// run in a window repeats exactly like a headless one from its seed and inputs.
namespace rr {

class StepClock {
 public:
  explicit StepClock(double step = 1.0 / 60.0, int maxSteps = 4) : step(step), maxSteps(maxSteps) {}

  // Adds `elapsed` real seconds and returns how many whole steps are due now, at
  // most maxSteps. A longer backlog is dropped: after a stall the game slows for a
  // moment instead of jumping ahead.
  int Advance(double elapsed);

  const double step;
  const int maxSteps;

 private:
  double owed_ = 0;
};

}  // namespace rr
