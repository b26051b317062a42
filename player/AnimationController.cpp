/*
 * Plays numbered frame ranges on a countdown: when it runs out, Update steps one frame and passes
 * the sprite index to onFrame. ChangeState only queues a state, which Update enters on a later
 * frame step. Both rely on Start having converted the ranges in place.
 */
#include "player/AnimationController.h"

#include "engine/core/Scene.h"
#include "game/RunState.h"

namespace rr {

const AnimationController::Range* AnimationController::RangeOf(int s) const {
  if (s < 0 || s >= static_cast<int>(animRanges.size())) return nullptr;
  return &animRanges[static_cast<size_t>(s)];
}

void AnimationController::Start() {
  for (Range& r : animRanges) {
    if (r.exit == 0) r.exit = -1;
    // A rate of 2 becomes 0.5, so dividing by it in Update runs the countdown twice as fast.
    r.speed = r.speed == 0 ? 1.0f : 1.0f / r.speed;
  }
  state = nextState = defaultState;
  const Range* r = RangeOf(state);
  frame = r ? r->first : 0;
  stateChanged = false;
  timer = time;
}

void AnimationController::ChangeState(int newState) {
  const Range* wanted = RangeOf(newState);
  if (!wanted) return;  // not a state of this object
  if (state != nextState) {
    const Range* pending = RangeOf(nextState);
    // A queued state that has an exit frame gives way only to a high-priority one, and not if it
    // is high-priority itself.
    if (pending && pending->exit != -1 && !(wanted->highPriority && !pending->highPriority)) return;
  }
  if (newState != state) {
    nextState = newState;
    stateChanged = true;
  }
}

void AnimationController::Update() {
  const Range* r = RangeOf(state);
  if (!r) return;
  float step = scene().time.deltaTime / r->speed;
  if (comboSensitive) {
    const float cs = RunState::Current().comboSpeed;
    step *= 1.0f + 0.1f * cs;
  }
  timer -= step;
  if (timer >= 0) return;

  ++frame;
  if (stateChanged) {
    const Range* next = RangeOf(nextState);
    // Exit is a sheet index, not an offset: with exit 6, the step from 5 to 6 switches and 6 is
    // not shown. An exit of -1 always passes.
    if (next && (frame >= r->exit || (next->highPriority && !r->highPriority))) {
      state = nextState;
      frame = next->first;
      stateChanged = false;
      r = next;
    }
  }
  // Wrapping after the exit test lets an exit of last + 1 play the whole range first.
  if (frame > r->last) frame = r->first;

  const bool mapped = frame >= 0 && frame < static_cast<int>(sprites.size());
  shownFrame = mapped ? sprites[static_cast<size_t>(frame)] : frame;
  if (onFrame) onFrame(shownFrame);
  timer = time;  // the overshoot is dropped: one frame per engine frame at most
}

}  // namespace rr
