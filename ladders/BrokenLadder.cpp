#include "ladders/BrokenLadder.h"

namespace rr {

void BrokenLadder::Start() {
  // Only the second length counts, placed from the camera of this later moment.
  Go();
  Spawn();
  FitRootBox();
}

void BrokenLadder::Spawn() {
  glm::vec3 root = transform().position();
  root.y += 0.5f * static_cast<float>(height);
  transform().SetPosition(root);
  for (int row = 0; row < height; ++row) {
    GameObject* seg = row == 0 ? CloneSegment(ladderTopSeg, root)
                               : CloneSegment(ladderSeg, root - glm::vec3(0, 0.5f * static_cast<float>(row), 0));
    if (!seg) continue;
    if (row == 0) seg->tag = "Top";
    ladSegs[static_cast<size_t>(row)] = seg;
  }
}

}  // namespace rr
