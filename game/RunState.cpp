/*
 * Reads the live game manager's run state, or default values without one.
 */
#include "game/RunState.h"

#include "game/GameManager.h"

namespace rr {

const RunState& RunState::Current() {
  static const RunState none;
  if (const GameManager* gm = GameManager::instance) return *gm;
  return none;
}

}  // namespace rr
