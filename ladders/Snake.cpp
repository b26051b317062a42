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
  // Climbed downward: the tail is its highest row.
  SpawnRows(2.0f, {tailSeg, "Bot"}, {headSeg, "Top"});
}

}  // namespace rr
