#include "ladders/Snake.h"

namespace rr {

void Snake::Awake() {
  Go();
  Spawn();
  FitRootBox();
}

void Snake::Start() {}

void Snake::Spawn() {
  glm::vec3 root = transform().position();
  root.y = ViewTop() + 2.0f * static_cast<float>(height);
  transform().SetPosition(root);
  for (int row = 0; row < height; ++row) {
    const glm::vec3 at = root - glm::vec3(0, 2.0f * static_cast<float>(row), 0);
    GameObject* seg = nullptr;
    if (row == 0) {
      if ((seg = CloneSegment(tailSeg, at))) seg->tag = "Bot";
    } else if (row == height - 1) {
      if ((seg = CloneSegment(headSeg, at))) seg->tag = "Top";
    } else {
      seg = CloneSegment(ladderSeg, at);
    }
    ladSegs[static_cast<size_t>(row)] = seg;
  }
}

}  // namespace rr
