#pragma once
// Fills the seven columns from fixed spawn tables, two ladders per column (the
// current one and the next above it). Once per whole second of game time a
// column whose current ladder has sunk far enough gets its next one. Kinds are
// dealt from a bag: a table's codes come out in random order until the bag is
// empty, then the next table refills it; the tables grow harder with time, and
// the game manager's three ladder toggles put top-blocked, broken or hot
// ladders into the easy ones. Draws come straight from the shared generator.
#include <array>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Scene.h"

namespace rr {

class Ladder;

// Editor values (scene data "LadderGenerator1"); the defaults are the shipped data's.
struct LadderGenerator1Values {
  // When set, the first ladder spawned by the per-second pass also spawns the character.
  bool needToSpawnPlayer = false;
  template <class F>
  void Fields(F&& f) {
    f("needToSpawnPlayer", needToSpawnPlayer);
  }
};

class LadderGenerator1 : public Component, public LadderGenerator1Values {
 public:
  // Kind codes: 0 slow, 1 medium, 2 fast, 3 top-blocked, 4 broken, 5 (or any other) hot.
  using SpawnTable = std::vector<int>;

  static constexpr int NUM_COLS = 7;
  // Heights of the ladders' roots for a view of half-height 5 centred at 0; a
  // moving or larger view shifts them with its top and bottom edges.
  static constexpr float GEN_Y = 5.5f;
  static constexpr float DEL_Y = -7.5f;
  static constexpr float SPAWN_Y = 22;

  static const SpawnTable spawn1, spawn2, spawn2A, spawn2B, spawn2C, spawn3, spawn4, spawn4A, spawn4B, spawn4C,
      spawn5, spawn6, spawn7, spawn8, spawn9, spawn10;

  static float ColumnX(int col) { return 1.25f * static_cast<float>(col - 3); }

  TemplateRef slowLadder, medLadder, fastLadder, blockedLadder, brokenLadder, hotLadder;
  // The first ladder since the start-up step, where the game puts the player.
  Ref<Ladder> first;

  LadderGenerator1();
  void Start() override;
  void Update() override;

  // Rebuilds the easy tables from the toggles; difficulty back to easy.
  void Reset();
  // A fresh field for a new run: this generator's ladders removed, the bag and
  // the counters emptied, the easy tables rebuilt, and the start-up step again.
  void Restart();

  // Read-only views for tools and tests.
  int currentDifficulty() const { return difficulty; }
  int refills() const { return listSpot; }
  int runRefills() const { return timeSpent; }
  const std::vector<int>& bag() const { return spawnList; }
  const std::array<SpawnTable, 4>& easy() const { return easyLists; }
  Ladder* Current(int col) const { return cols[static_cast<size_t>(col)].Get(); }
  Ladder* Next(int col) const { return cols[static_cast<size_t>(col + NUM_COLS)].Get(); }

  // The building steps; public so that tools and tests can drive them.
  Ladder* Spawn(glm::vec3 pos);
  void ColumnPass();

 private:
  void StartUp();
  const TemplateRef& TemplateFor(int code) const;
  // The pass's lines in world heights for the current view.
  float GenLine() const;
  float DelLine() const;

  std::array<Ref<Ladder>, 2 * NUM_COLS> cols{};
  std::array<SpawnTable, 4> easyLists;
  std::array<SpawnTable, 3> medLists;
  std::array<SpawnTable, 3> hardLists;
  std::vector<int> spawnList;
  int difficulty = 0;
  int timeSpent = 0;
  int listSpot = 0;
  bool spawned = false;
};

}  // namespace rr
