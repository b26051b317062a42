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
  // Its lowest row keeps no end mark.
  SpawnRows(0.5f, {ladderTopSeg, "Top"}, {ladderSeg, nullptr});
}

}  // namespace rr
