#include "engine/core/StepClock.h"

#include <algorithm>

namespace rr {

int StepClock::Advance(double elapsed) {
  owed_ += std::max(0.0, elapsed);
  // A hair of slack so that a display at exactly the step rate never skips a step to rounding.
  int due = static_cast<int>((owed_ + 1e-6) / step);
  if (due > maxSteps) {
    owed_ = 0;
    return maxSteps;
  }
  owed_ = std::max(0.0, owed_ - due * step);
  return due;
}

}  // namespace rr
