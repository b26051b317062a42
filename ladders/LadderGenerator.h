#pragma once
// Fills the seven ladder columns. The field is planned in chunks of 5 rows by 7
// columns of cell codes (1 slow, 2 medium, 3 fast, 4 slide-up, 5 snake,
// 6 reverse, 7 follow); row 0 is spawned first in every column. Every random
// choice comes from the game manager's named streams, in a fixed order, so a
// run on a given seed is reproducible.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Scene.h"
#include "ladders/LadderKinds.h"

namespace rr {

class Ladder;

using ChunkGrid = std::vector<std::vector<int>>;  // [row][col], 5 x 7

// Editor values (scene data "LadderGenerator"); the defaults are the shipped data's.
struct LadderGeneratorValues {
  float spawnTime = 0.16f;  // seconds between two spawns at pace 1
  float initSlowChance = 0.5f;
  float initMedChance = 0.3f;
  float slideUpChance = 0.12f;
  float snakeChance = 0.15f;
  float revChance = 0.2f;
  float followChance = 0.3f;
  template <class F>
  void Fields(F&& f) {
    f("spawnTime", spawnTime);
    f("initSlowChance", initSlowChance);
    f("initMedChance", initMedChance);
    f("slideUpChance", slideUpChance);
    f("snakeChance", snakeChance);
    f("revChance", revChance);
    f("followChance", followChance);
  }
};

class LadderGenerator : public Component, public LadderGeneratorValues, public LadderKinds {
 public:
  static constexpr int NUM_ROWS = 5;
  static constexpr int NUM_COLS = 7;
  // Cell codes of a chunk: the ladder kind a cell spawns (stored in traces and levels).
  enum Cell : int { SLOW = 1, MEDIUM = 2, FAST = 3, SLIDE_UP = 4, SNAKE = 5, REVERSE = 6, FOLLOW = 7 };
  // Chunk kinds, as traced.
  enum ChunkKind : int { NORMAL_CHUNK = 0, SLIDE_CHUNK = 1, SNAKE_CHUNK = 2, REVERSE_CHUNK = 3, FOLLOW_CHUNK = 4 };
  // World x of a column.
  static float ColumnX(int col) { return 1.25f * static_cast<float>(col) - 3.75f; }
  // The nearest column to a world x (outside 0..NUM_COLS-1 beyond the edges).
  // The bot asks this for every ray it plays forward, so the usual range skips the
  // library call; the rounding is lround's (halves away from zero) exactly.
  static int ColumnOf(float x) {
    const float v = (x + 3.75f) / 1.25f;
    if (!(std::fabs(v) < 1048576.0f)) return static_cast<int>(std::lround(v));
    int i = static_cast<int>(v);
    const float frac = v - static_cast<float>(i);  // exact: v's bits below the unit
    if (frac >= 0.5f) ++i;
    if (frac <= -0.5f) --i;
    return i;
  }

  bool needToSpawnPlayer = false;

  float slideChunkChance = 0.5f;
  float snakeChunkChance = 0.5f;
  float revChunkChance = 0;
  float followChunkChance = 0;


  // The first ladder spawned since the last start-up or Reset.
  Ref<Ladder> first;

  void Start() override;
  void Update() override;
  // A fresh field: two new normal chunks, the newest ladder of each column removed.
  void Reset();

  // NUM_ROWS x NUM_COLS zeros.
  static ChunkGrid EmptyGrid();
  // Debugging aid: writes a grid to the diagnostic log.
  static void PrintChunk(const ChunkGrid& grid);

  // Read-only views for tools and tests.
  const ChunkGrid& current() const { return currentChunk; }
  const ChunkGrid& buffered() const { return bufferedChunk; }
  float currentSlowChance() const { return slowChance; }
  float currentMedChance() const { return medChance; }
  int currentChunkGuide() const { return chunkGuide; }
  int currentFollowMax() const { return followMax; }
  const std::array<int, NUM_COLS>& location() const { return chunkLoc; }
  Ladder* TopLadder(int col) const { return topLadders[static_cast<size_t>(col)].Get(); }

  // The building steps; public so that tools and tests can drive them.
  // A chunk of the kind, drawn and traced; the second form fills a grid in place.
  ChunkGrid SpawnChunk(int chunkType);
  void SpawnChunk(int chunkType, ChunkGrid& into);
  // The kinds' cells, into a grid of NUM_ROWS x NUM_COLS.
  void SpawnNormalChunk(ChunkGrid& g);
  void SpawnSlideUpChunk(ChunkGrid& g);
  void SpawnSnakeChunk(ChunkGrid& g);
  void SpawnRevChunk(ChunkGrid& g);
  void SpawnFollowChunk(ChunkGrid& g);
  void SaltChunk(ChunkGrid& grid, int chunkType);
  int ChooseNextChunk();
  void IncreaseChunkChances();
  void IncreaseDiff();
  int FindLowest();
  Ladder* Spawn(int col, int type);

 private:
  int PlainPick();
  template <class Rule>
  void FillChunk(ChunkGrid& g, int special, Rule&& takes);
  void ResetChances();
  void BuildStart();
  void TraceChunk(int kind, const ChunkGrid& grid);

  float spawnTimer = 0;
  std::array<Ref<Ladder>, NUM_COLS> topLadders{};
  int chunkGuide = 0;
  float slowChance = 0.5f;
  float medChance = 0.3f;
  ChunkGrid currentChunk;
  ChunkGrid bufferedChunk;
  std::array<int, NUM_COLS> chunkLoc{};
  int followMax = 1;
};

}  // namespace rr
