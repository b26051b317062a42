/*
 * Releases a ghost on the ladder where the player caught it, after a delay. The catch is stored as
 * a distance below the root because the ladder keeps moving meanwhile.
 */
#include "ladders/FollowLadder.h"

#include "engine/core/Log.h"
#include "engine/core/Trace.h"
#include "game/Layers.h"
#include "player/LoggedMovementController.h"

namespace rr {

void FollowLadder::SpawnFollower(float pos, int i) {
  if (used) return;
  // The routine reads startIndex and y only after its wait.
  StartRoutine("SpawnFollowerAux", SpawnFollowerAux());
  startIndex = i;
  y = transform().position().y - pos;
  used = true;
}

Routine FollowLadder::SpawnFollowerAux() {
  co_await WaitSeconds{spawnTime};
  const glm::vec3 root = transform().position();
  // With the root at 4 and a catch at 1, y is 3; if the root has sunk to 2.5, the ghost appears at
  // -0.5.
  spawnPos = glm::vec3(root.x, root.y - y, CHARACTER_Z);
  GameObject* ghost = scene().Clone(follower, spawnPos);
  if (!ghost) {
    Log::Error("FollowLadder: missing follower template");
    co_return;
  }
  if (auto* lmc = ghost->GetComponent<LoggedMovementController>()) {
    lmc->index = startIndex;
  } else {
    Log::Warning("FollowLadder: the follower template has no logged movement controller");
  }
  if (Trace* tr = scene().services.trace) {
    tr->Event(scene(), "follower").Int("index", startIndex).Float("x", spawnPos.x).Float("y", spawnPos.y);
  }
}

}  // namespace rr
