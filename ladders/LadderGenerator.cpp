/*
 * Plans the field as grids of cell codes and turns those codes into ladders one at a time. Update
 * counts a timer down, lets FindLowest pick a column, spawns the cell at that column's own row
 * counter and moves the counter on. When the picked column has used up its rows during a game, the
 * buffered grid becomes the current one and another is planned behind it. The order of the draws
 * decides the field, so adding, dropping or moving a draw changes what a seed gives.
 */
#include "ladders/LadderGenerator.h"

#include <algorithm>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/Trace.h"
#include "engine/render/Camera.h"
#include "game/GameManager.h"
#include "game/RandomStreams.h"
#include "game/RunState.h"
#include "ladders/CoinGenerator.h"
#include "ladders/Ladder.h"
#include "player/MovementController.h"

namespace rr {

namespace {

float Draw(Stream stream) { return RandomStreams::RandomThread(stream); }

CoinGenerator* Coins() {
  return GameManager::instance ? GameManager::instance->coinGenerator.Get() : nullptr;
}

}  // namespace

// Takes one draw and cuts 0 to 1 into bands, fast getting what the other two leave. With 0.5 slow
// and 0.3 medium, a draw of 0.6 gives medium and 0.85 gives fast.
int LadderGenerator::PlainPick() {
  const float r = Draw(Stream::Ladder);
  if (r < slowChance) return SLOW;
  if (r < slowChance + medChance) return MEDIUM;
  return FAST;
}

void LadderGenerator::SpawnNormalChunk(ChunkGrid& g) {
  for (int i = 0; i < NUM_ROWS; ++i) {
    for (int j = 0; j < NUM_COLS; ++j) g[i][j] = PlainPick();
  }
  IncreaseDiff();
}

// The special chunks: every cell draws once from "Ladder"; where the kind's rule
// takes that draw the cell gets the special code, elsewhere a plain pick.
template <class Rule>
void LadderGenerator::FillChunk(ChunkGrid& g, int special, Rule&& takes) {
  // Cells are filled row by row from the left, so a rule may look at earlier rows and at cells to
  // its left; the others hold nothing useful yet. A cell costs one draw when the rule accepts it
  // and two when it goes to PlainPick.
  for (int i = 0; i < NUM_ROWS; ++i) {
    for (int j = 0; j < NUM_COLS; ++j) {
      const float r = Draw(Stream::Ladder);
      g[i][j] = takes(std::as_const(g), i, j, r) ? special : PlainPick();
    }
  }
}

void LadderGenerator::SpawnSlideUpChunk(ChunkGrid& g) {
  FillChunk(g, SLIDE_UP, [this](const ChunkGrid& c, int i, int j, float r) {
    // Testing i first keeps c[i - 1] inside the grid, and the last test stops two slide-ups from
    // following each other in a column.
    return i >= 1 && r < slideUpChance && c[i - 1][j] != SLIDE_UP;
  });
}

void LadderGenerator::SpawnSnakeChunk(ChunkGrid& g) {
  FillChunk(g, SNAKE, [this](const ChunkGrid& c, int i, int j, float r) {
    return i >= 1 && r < snakeChance && j >= 1 && j <= 5 && c[i][j - 1] != SNAKE;
  });
}

void LadderGenerator::SpawnRevChunk(ChunkGrid& g) {
  FillChunk(g, REVERSE, [this](const ChunkGrid&, int i, int, float r) { return i <= 2 && r < revChance; });
  // Every reverse ladder low in the chunk gets a twin two rows up in the mirrored
  // column; the twins are found from the cells as drawn.
  std::array<std::array<bool, NUM_COLS>, 3> drawn{};
  // The snapshot keeps a twin from being taken for a drawn ladder. Without it, one at row 0,
  // column 1 would give a twin at row 2, column 5, which would then give another at row 4, column
  // 1.
  for (int i = 0; i <= 2; ++i) {
    for (int k = 0; k < NUM_COLS; ++k) drawn[static_cast<size_t>(i)][static_cast<size_t>(k)] = g[i][k] == REVERSE;
  }
  for (int i = 0; i <= 2; ++i) {
    for (int k = 0; k < NUM_COLS; ++k) {
      if (drawn[static_cast<size_t>(i)][static_cast<size_t>(k)]) g[i + 2][NUM_COLS - 1 - k] = REVERSE;
    }
  }
}

void LadderGenerator::SpawnFollowChunk(ChunkGrid& g) {
  int n = 0;  // follow ladders so far in this chunk
  FillChunk(g, FOLLOW, [this, &n](const ChunkGrid&, int, int j, float r) {
    if (j < 2 || j > 4 || r >= followChance || n >= followMax) return false;
    ++n;
    return true;
  });
}

void LadderGenerator::SaltChunk(ChunkGrid& g, int chunkType) {
  for (int i = 2; i < NUM_ROWS; ++i) {
    for (int j = 0; j < NUM_COLS; ++j) {
      if (g[i][j] < SLIDE_UP) continue;  // plain ladders stay
      const float r = Draw(Stream::Ladder);
      // With snakeChance 0.15 and slideUpChance 0.12 the snake band ends at 0.1125 and the
      // slide-up band at 0.2445; a higher draw leaves the cell as it was. A draw in the snake band
      // that a neighbouring snake blocks falls through to slide-up, except in a slide chunk.
      const float snakeBand = 0.75f * snakeChance;
      if (chunkType != SNAKE_CHUNK && r < snakeBand && (j < 1 || g[i][j - 1] != SNAKE) &&
          (j > 5 || g[i][j + 1] != SNAKE)) {
        g[i][j] = SNAKE;
        continue;
      }
      if (chunkType == SLIDE_CHUNK) continue;
      if (r < snakeBand + 1.1f * slideUpChance) g[i][j] = SLIDE_UP;
    }
  }
}

ChunkGrid LadderGenerator::EmptyGrid() { return ChunkGrid(NUM_ROWS, std::vector<int>(NUM_COLS, 0)); }

ChunkGrid LadderGenerator::SpawnChunk(int chunkType) {
  ChunkGrid g = EmptyGrid();
  SpawnChunk(chunkType, g);
  return g;
}

void LadderGenerator::SpawnChunk(int chunkType, ChunkGrid& g) {
  // Filled in place, so that a game's chunks reuse their grids.
  if (g.size() != NUM_ROWS) g.resize(NUM_ROWS);
  for (auto& row : g) row.assign(NUM_COLS, 0);
  switch (chunkType) {
    case SLIDE_CHUNK: SpawnSlideUpChunk(g); break;
    case SNAKE_CHUNK: SpawnSnakeChunk(g); break;
    case REVERSE_CHUNK: SpawnRevChunk(g); break;
    case FOLLOW_CHUNK: SpawnFollowChunk(g); break;
    default: SpawnNormalChunk(g); break;
  }
  if (chunkType != SNAKE_CHUNK && Draw(Stream::Ladder) < 0.9f) SaltChunk(g, chunkType);
  TraceChunk(chunkType, g);
}

void LadderGenerator::TraceChunk(int kind, const ChunkGrid& grid) {
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "chunk").Int("kind", kind).IntGrid("cells", grid);
}

// From 0.5 slow and 0.3 medium, three calls lead to about 0.05 and 0.6. After that slowChance is
// below zero, which ends slow picks and also narrows the medium band, since PlainPick uses the sum
// of both as its upper end. Once medium has sunk back to 0.4 the cycle starts over and the game
// manager is told.
void LadderGenerator::IncreaseDiff() {
  slowChance -= 0.15f;
  if (slowChance > 0) {
    medChance += 0.1f;
    return;
  }
  medChance -= 0.1f;
  if (medChance <= 0.4f) {
    slowChance = initSlowChance;
    medChance = initMedChance;
    if (GameManager* gm = GameManager::instance) gm->IncreaseDiff();
  }
}

int LadderGenerator::ChooseNextChunk() {
  const GameManager* gm = GameManager::instance;
  if (gm && gm->player && gm->player->flipped) return REVERSE_CHUNK;
  if (chunkGuide > 0) {
    --chunkGuide;
    return NORMAL_CHUNK;
  }
  // Makes the next call return a normal chunk, so special and normal chunks alternate while the
  // player is not flipped.
  chunkGuide = 1;
  const float r = Draw(Stream::Chunk);
  int kind = FOLLOW_CHUNK;
  if (r < slideChunkChance) {
    kind = SLIDE_CHUNK;
  } else if (r < slideChunkChance + snakeChunkChance) {
    kind = SNAKE_CHUNK;
  } else if (r < slideChunkChance + snakeChunkChance + revChunkChance) {
    kind = REVERSE_CHUNK;
  }
  IncreaseChunkChances();
  return kind;
}

// Moves 0.1 from slide or snake to reverse or follow. A draw is taken only where both members of a
// pair can still change, so a call uses none, one or two. ChooseNextChunk does not compare
// followChunkChance: follow chunks get whatever the other three bands leave.
void LadderGenerator::IncreaseChunkChances() {
  if (slideChunkChance > 0.2f) {
    if (snakeChunkChance > 0.3f) {
      if (Draw(Stream::Chunk) < 0.5f) {
        slideChunkChance -= 0.1f;
      } else {
        snakeChunkChance -= 0.1f;
      }
    } else {
      slideChunkChance -= 0.1f;
    }
  } else if (snakeChunkChance > 0.3f) {
    snakeChunkChance -= 0.1f;
  } else {
    return;
  }
  if (revChunkChance < 0.2f) {
    if (followChunkChance < 0.3f) {
      if (Draw(Stream::Chunk) < 0.5f) {
        revChunkChance += 0.1f;
      } else {
        followChunkChance += 0.1f;
      }
    } else {
      revChunkChance += 0.1f;
    }
  } else if (followChunkChance < 0.3f) {
    followChunkChance += 0.1f;
  }
}

int LadderGenerator::FindLowest() {
  const Camera* cam = scene().mainCamera;
  const float camY = cam ? cam->transform().position().y : 0.0f;
  const float half = cam ? cam->orthographicSize : 5.0f;
  // A draw of exactly 1 would name column 7; it counts as the last column.
  const int start = std::min(static_cast<int>(7.0f * Draw(Stream::Low)), NUM_COLS - 1);
  // A slide-up ladder well inside the view goes up at once.
  auto lowSlide = [&](const Ladder& l, float y) { return l.gameObject().CompareTag("slide") && y < camY + half - 3; };
  return PickColumn(topLadders, start, 0.01f, camY + 0.7f * half, [] { return Draw(Stream::Low); }, lowSlide);
}

Ladder* LadderGenerator::Spawn(int col, int type) {
  Ladder* l = SpawnAtTop(*this, "LadderGenerator", col, type);
  topLadders[static_cast<size_t>(col)] = l;
  return l;
}

void LadderGenerator::Update() {
  const RunState& run = RunState::Current();
  const float ts = run.tutorialSpeed;
  const float cs = run.comboSpeed;
  const bool inGame = run.inGame;
  // At comboSpeed 5 the timer runs twice as fast, so a spawnTime of 0.16 lasts 0.08 seconds; a
  // tutorialSpeed of 0 halts spawning.
  spawnTimer -= scene().time.deltaTime * ts * (1 + 0.2f * cs);
  if (spawnTimer >= 0) return;
  const int col = FindLowest();
  // One column running out ends the chunk for all of them, and cells the other columns have not
  // reached are skipped. Outside a game the same grid starts again from row 0.
  if (chunkLoc[static_cast<size_t>(col)] > NUM_ROWS - 1) {
    if (inGame) {
      // The buffered chunk comes into play and its grid is planned anew.
      std::swap(currentChunk, bufferedChunk);
      if (CoinGenerator* cg = Coins()) cg->SetCoinChunk(currentChunk);
      if (Trace* tr = scene().services.trace) tr->Event(scene(), "current");
      // The kind chosen here comes into play one swap later, so a flip of the player shows with
      // that delay.
      SpawnChunk(ChooseNextChunk(), bufferedChunk);
    }
    chunkLoc.fill(0);
  }
  const int row = chunkLoc[static_cast<size_t>(col)];
  const int cell = currentChunk[static_cast<size_t>(row)][static_cast<size_t>(col)];
  Ladder* ladder = Spawn(col, cell);
  if (!first) first = ladder;
  if (ladder) {
    if (Trace* tr = scene().services.trace) {
      const glm::vec3 p = ladder->transform().position();
      tr->Event(scene(), "spawn")
          .Int("col", col)
          .Int("row", row)
          .Int("code", cell)
          .Int("height", ladder->height)
          .Float("x", p.x)
          .Float("y", p.y)
          .Bool("inGame", inGame);
    }
    if (inGame) {
      if (CoinGenerator* cg = Coins()) cg->SpawnCoin(row, col, *ladder, static_cast<float>(cell));
    }
  }
  // Counted even if no ladder came of it, so a failed cell is passed over and not tried again.
  chunkLoc[static_cast<size_t>(col)] += 1;
  spawnTimer = spawnTime;
}

void LadderGenerator::ResetChances() {
  slowChance = initSlowChance;
  medChance = initMedChance;
  slideChunkChance = 0.5f;
  snakeChunkChance = 0.5f;
  revChunkChance = 0;
  followChunkChance = 0;
}

void LadderGenerator::BuildStart() {
  for (auto& t : topLadders) t.Reset();
  // Each normal chunk also calls IncreaseDiff, so from 0.5 slow and 0.3 medium, play begins with
  // about 0.2 and 0.5.
  SpawnChunk(0, currentChunk);
  SpawnChunk(0, bufferedChunk);
  if (CoinGenerator* cg = Coins()) cg->SetCoinChunk(currentChunk);
  chunkLoc.fill(0);
  spawnTimer = 0;
  chunkGuide = 0;
  first.Reset();
}

void LadderGenerator::Start() {
  ResetChances();
  BuildStart();
  followMax = 1;
}

void LadderGenerator::Reset() {
  needToSpawnPlayer = true;
  ResetChances();
  // Must come before BuildStart, which clears these handles and would leave the ladders in the
  // scene.
  for (auto& t : topLadders) {
    if (Ladder* l = t.Get()) scene().Destroy(&l->gameObject());
  }
  BuildStart();
}

void LadderGenerator::PrintChunk(const ChunkGrid& grid) {
  std::string text;
  for (const auto& row : grid) {
    for (int v : row) text += " " + std::to_string(v);
    text += "\n";
  }
  Log::Info(text);
}

}  // namespace rr
