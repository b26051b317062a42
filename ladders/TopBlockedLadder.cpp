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
  for (int row = 1; row < height; ++row) {
    GameObject* seg = CloneSegment(ladderSeg, root - glm::vec3(0, 0.5719f * static_cast<float>(row), 0), turn);
    if (!seg) continue;
    if (row == 1) {
      seg->tag = "Top";
    } else if (row == height - 1) {
      seg->tag = "Bot";
    }
    ladSegs[static_cast<size_t>(row)] = seg;
  }
}

}  // namespace rr
