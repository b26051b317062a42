/*
 * Puts a segment tagged "Fire" at the root position, then adds ordinary rows.
 */
#include "ladders/TopBlockedLadder.h"

namespace rr {

void TopBlockedLadder::Start() {
  Go();
  Spawn();
  FitRootBox();
}

void TopBlockedLadder::Spawn() {
  const glm::vec3 root = transform().position();
  const glm::vec3 turn(0, 90, 0);
  if (height < 1) return;
  if (GameObject* top = CloneSegment(topLadderSeg, root, turn)) {
    top->tag = "Fire";
    ladSegs[0] = top;
  }
  // Starts at row 1 because slot 0 belongs to the top segment.
  SpawnRows(0.5719f, {ladderSeg, "Top"}, {ladderSeg, "Bot"}, turn, 1);
}

}  // namespace rr
