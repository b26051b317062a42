/*
 * Counts down while a run is active and unpaused, and starts a wave coroutine each time the
 * countdown passes zero; the wave itself raises the chance and shortens the interval as it draws.
 */
#include "player/BrickGenerator.h"

#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "game/RunState.h"
#include "player/PlayerController.h"

namespace rr {

void BrickGenerator::Start() { Reset(); }

void BrickGenerator::Reset() {
  spawnTimer = 30;
  spawnChance = 0.3f;
}

float BrickGenerator::ColumnChance(int i, float playerX) const {
  const float d = playerX - static_cast<float>(i) * columnSpacing;
  // With a chance of 0.3, a column 3 units away gets 0.3 - 9/36 = 0.05; columns farther off soon
  // go negative.
  return spawnChance - d * d / 36.0f;
}

void BrickGenerator::Update() {
  const RunState& run = RunState::Current();
  const bool inRun = run.inGame;
  // Each run starts with a quiet half minute and no bricks left from the last one.
  if (inRun && !wasInRun_) {
    Reset();
    StopRoutine("Wave");
    const auto& children = gameObject().children();
    // Loops over a copy, so the walk does not depend on the child list staying unchanged while
    // children are destroyed.
    for (GameObject* child : std::vector<GameObject*>(children.begin(), children.end())) scene().Destroy(child);
  }
  wasInRun_ = inRun;
  if (!inRun || run.isPaused) return;
  spawnTimer -= scene().time.deltaTime;
  if (spawnTimer < 0) {
    StartRoutine("Wave", Wave());
    spawnTimer = spawnTime;
  }
}

Routine BrickGenerator::Wave() {
  for (int i = -kColumns / 2; i <= kColumns / 2; ++i) {
    // Looked up again for each column, because the climber moves on during the waits between
    // bricks.
    const PlayerController* p = player.Get();
    const float x = p ? p->transform().position().x : 0.0f;
    if (Random::Value() < ColumnChance(i, x)) {
      if (brick) scene().Clone(brick, glm::vec3(static_cast<float>(i) * columnSpacing, 8, -1.25f), glm::quat(1, 0, 0, 0),
                               &gameObject());
      co_await WaitSeconds{0.1f};
    }
    spawnChance += 0.001f;
    if (spawnTime > 5) spawnTime -= 0.001f;
  }
}

}  // namespace rr
