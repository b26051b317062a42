#include "ladders/ReverseLadder.h"

namespace rr {

void ReverseLadder::Spawn() {
  const glm::vec3 root = transform().position();
  for (int row = 0; row < height; ++row) {
    const glm::vec3 at = root - glm::vec3(0, 0.5f * static_cast<float>(row), 0);
    GameObject* seg = nullptr;
    if (row == 0) {
      if ((seg = CloneSegment(topSeg, at))) seg->tag = "Top";
    } else if (row == height - 1) {
      if ((seg = CloneSegment(bottomSeg, at))) seg->tag = "Bot";
    } else {
      seg = CloneSegment(ladderSeg, at);
    }
    ladSegs[static_cast<size_t>(row)] = seg;
  }
}

}  // namespace rr
