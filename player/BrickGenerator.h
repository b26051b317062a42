#pragma once
// Drops waves of bricks on the 3D climber: every `spawnTime` seconds of a run,
// one chance per column, best right above the climber and falling off with the
// square of the distance. Waves come denser and more often as the run goes on.
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Scene.h"

namespace rr {

class PlayerController;

class BrickGenerator : public Component {
 public:
  static constexpr int kColumns = 7;  // i = -3 .. 3

  TemplateRef brick;
  Ref<PlayerController> player;
  // World x between two brick columns: 1 in the prototype's field, the ladders'
  // spacing where the field has the game's columns.
  float columnSpacing = 1;

  void Start() override;
  void Update() override;
  void Reset();

  // The chance of a brick in column i with the climber at x.
  float ColumnChance(int i, float playerX) const;
  // A wave: one draw per column, left to right, a tenth of a second after each brick.
  Routine Wave();

  float timer() const { return spawnTimer; }
  float interval() const { return spawnTime; }
  float chance() const { return spawnChance; }

 private:
  float spawnTimer = 30;
  float spawnTime = 8;
  float spawnChance = 0.3f;
  bool wasInRun_ = false;
};

}  // namespace rr
