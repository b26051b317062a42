#pragma once
// Plays hand-written levels. A level is a text of rows, one line each, of seven
// cell codes separated by single spaces: 0 nothing in this row for the column,
// 1 slow, 2 medium, 3 fast, 4 slide-up, 5 snake, 6 reverse, -1 a placeholder
// consumed without a ladder, anything else a follow ladder. Each column takes
// its own cells top-down through a queue of rows; when a column finds none, the
// next level is appended (after the last one, the last one again). Columns are
// picked as the chunk generator picks them; draws come from the shared generator.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Scene.h"
#include "ladders/LadderKinds.h"

namespace rr {

class Ladder;

// Editor values (scene data "LadderGenerator2"); the defaults are the shipped data's.
struct LadderGenerator2Values {
  float spawnTime = 0.25f;  // seconds between two spawns while comboSpeed is 0
  // When set, the next spawn also spawns the character.
  bool needToSpawnPlayer = false;
  template <class F>
  void Fields(F&& f) {
    f("spawnTime", spawnTime);
    f("needToSpawnPlayer", needToSpawnPlayer);
  }
};

class LadderGenerator2 : public Component, public LadderGenerator2Values, public LadderKinds {
 public:
  static constexpr int NUM_COLS = 7;

  // One problem found in a level text. Lines and fields count from 1; field 0
  // names the whole line, line 0 the whole text.
  struct LevelIssue {
    int line = 0;
    int field = 0;
    bool error = true;  // false: a warning, the level still plays
    std::string message;
  };

  // The rows still to be spawned, oldest first. Rows whose cells are all taken
  // leave the queue; it grows as levels are appended, up to MAX_ROWS.
  class LadderQueue {
   public:
    using Row = std::array<int, NUM_COLS>;
    // More rows than any sensible level, few enough that a level which starves
    // one column (appended again at each of its spawns) cannot grow without end.
    static constexpr int MAX_ROWS = 4096;

    std::vector<Row> q;
    int length = 0;

    // Appends the rows of a level text; blank lines and lines starting with '#'
    // are skipped. False (nothing appended) when the text has an error or its
    // rows would not fit; the issues say why.
    bool AddString(std::string_view toAdd, std::vector<LevelIssue>* issues = nullptr);
    // The same for rows already parsed.
    bool AddRows(const std::vector<Row>& rows);
    // False (nothing appended) when the queue is full.
    bool Add(const Row& toAdd);
    void Pop();
    // Empty, as new.
    void Clear();
    // The next cell of a column, or -1 when no row holds one.
    int FindNextAtCol(int col);
  };

  // The rows of a level text and what is wrong with them. Errors: a row with
  // fewer than seven fields, a field that is not a whole number, a text with no
  // ladder at all or more rows than the queue holds. Warnings: codes outside
  // -1 to 7 (they spawn follow ladders), extra fields, a column with no ladder
  // (each of its spawns appends the level again).
  static std::vector<LadderQueue::Row> ParseLevel(std::string_view text, std::vector<LevelIssue>& issues);
  static bool HasErrors(const std::vector<LevelIssue>& issues);

  // The level texts, played in order.
  std::vector<std::string> levels;
  // The first ladder since the start-up step, where the game puts the player.
  Ref<Ladder> first;

  void Start() override;
  void Update() override;
  // Back to the first level.
  void Reset();
  // A fresh field for a new run: this generator's ladders removed, the timer at
  // zero, the queue back to the first level.
  void Restart();

  // Read-only views for tools and tests.
  const LadderQueue& queue() const { return laddersToSpawn; }
  int currentLevel() const { return level; }
  Ladder* TopLadder(int col) const { return topLadders[static_cast<size_t>(col)].Get(); }

  // The building steps; public so that tools and tests can drive them.
  int FindLowest();
  Ladder* Spawn(int col, int type);
  // One spawn in a column, as the timer does it (the timer picks FindLowest()).
  Ladder* SpawnNext(int col);

 private:
  void AppendLevel(int index);
  // A level's rows, parsed on its first append: a column that runs dry appends
  // its level again at each of its spawns.
  const std::vector<LadderQueue::Row>& RowsOf(size_t index);
  struct ParsedLevel {
    bool parsed = false;
    std::string text;  // what the rows were parsed from
    std::vector<LadderQueue::Row> rows;
  };
  std::vector<ParsedLevel> parsed_;

  float spawnTimer = 0;
  LadderQueue laddersToSpawn;
  std::array<Ref<Ladder>, NUM_COLS> topLadders{};
  int level = 0;
  bool warnedFull = false;
};

}  // namespace rr
