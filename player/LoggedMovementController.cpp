/*
 * Feeds the player's logged jumps to a follower, at most one entry a frame, each once its time
 * plus the delay has come.
 */
#include "player/LoggedMovementController.h"

#include "game/RunState.h"
#include "ladders/Ladder.h"
#include "player/ClimberRules.h"
#include "player/Logger.h"

namespace rr {

void LoggedMovementController::Move() {
  Logger* log = logger.Get();
  const float now = RunState::Current().timeInGame;
  // The logger's index marks the end of this run's moves; slots past it may hold blanks or older
  // entries.
  if (log && index >= 0 && index < log->index && index < static_cast<int>(log->currentLog.size()) &&
      now >= log->currentLog[static_cast<size_t>(index)].time + delay) {
    dir = log->currentLog[static_cast<size_t>(index)].dir;
    ++index;
    if (dir != MOVE_NONE && currentLadder) {
      if (dir == MOVE_UP) {
        JumpUp();
      } else {
        SideMove(dir);
      }
      dir = MOVE_NONE;
      return;
    }
    // Fell due in the air: used up without effect.
  } else {
    dir = MOVE_NONE;
  }
  MovementStep(climber::TOUCH_FALL_THRESHOLD, false);
}

}  // namespace rr
