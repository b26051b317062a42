/*
 * Passes a selectable's state to onState, skipping repeats of the same state.
 */
#include "engine/ui/Selectable.h"

namespace rr {

void Selectable::ShowState(State s) {
  if (shownOnce_ && s == shown_) return;
  shown_ = s;
  shownOnce_ = true;
  if (onState) onState(s);
}

}  // namespace rr
