/*
 * Checks how the ladder generator plans chunks, picks columns and paces its spawns. Chunks are 5
 * by 7 grids of ladder codes, and many tests compare a random stream's state with a copy advanced
 * by a known number of draws, so an added or dropped draw fails even when the grid looks right.
 * Other tests step the whole play field frame by frame and count trace events. Chances and speeds
 * are set directly on the generator and game manager before the call that uses them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/game/PlayField.h"
#include "tests/support/AllocationCounter.h"

namespace rr {
namespace {

using testing::PlayField;

int Count(const ChunkGrid& g, int code) {
  int n = 0;
  for (const auto& row : g) {
    for (int v : row) n += v == code;
  }
  return n;
}

// The state is taken by value, so working out the expected state leaves the game's own stream
// where it was.
Random::State Advance(Random::State s, int draws) {
  for (int i = 0; i < draws; ++i) Random::Value(s);
  return s;
}

class GeneratorTest : public ::testing::Test {
 protected:
  PlayField w;
  void SetUp() override { w.Frames(1); }
};

// Columns round as lround does, halves away from zero, also a hair either side of
// every half and far outside the field.
TEST(LadderColumns, ColumnOfRoundsAsLround) {
  auto expect = [](float x) {
    ASSERT_EQ(LadderGenerator::ColumnOf(x), static_cast<int>(std::lround((x + 3.75f) / 1.25f))) << x;
  };
  for (int k = -12; k <= 12; ++k) {
    // This x lies where the quotient is k + 0.5: k = 0 gives -3.125, which rounds to column 1, and
    // k = -1 gives -4.375, which rounds to -1. Stepping back 64 floats and then testing 128 in a
    // row crosses the half itself and its nearest neighbours on both sides.
    float x = (static_cast<float>(k) + 0.5f) * 1.25f - 3.75f;
    for (int i = 0; i < 64; ++i) x = std::nextafter(x, -1e9f);
    for (int i = 0; i < 128; ++i, x = std::nextafter(x, 1e9f)) expect(x);
  }
  Random::State r = Random::StateFromSeed(5);
  for (int i = 0; i < 20000; ++i) expect(-2e6f + 4e6f * Random::Value(r));
  for (float x : {0.0f, -0.0f, -3.75f, 1e30f, -1e30f, 5e9f, std::numeric_limits<float>::infinity()}) expect(x);
}

TEST_F(GeneratorTest, ARunStartBuildsTheSameTwoChunksOnTheSameSeed) {
  w.gm->StartRun();
  const ChunkGrid a = w.gen->current(), b = w.gen->buffered();
  // These draws come between the two starts, so equal grids show that a run's chunks do not depend
  // on what was drawn before it.
  for (int i = 0; i < 100; ++i) GameManager::RandomThread("Ladder");
  w.gm->StartRun();
  EXPECT_EQ(w.gen->current(), a);
  EXPECT_EQ(w.gen->buffered(), b);
  // 72 draws: 35 cells and the salting decision per chunk.
  EXPECT_EQ(GameManager::ladderState, Advance(GameManager::startState, 72));
  for (const auto& row : a) {
    for (int v : row) EXPECT_TRUE(v >= 1 && v <= 3);
  }
}

TEST_F(GeneratorTest, SaltingANormalChunkCostsOneDrawAndSnakeChunksNone) {
  const Random::State s = GameManager::ladderState;
  const ChunkGrid normal = w.gen->SpawnChunk(0);
  EXPECT_EQ(GameManager::ladderState, Advance(s, 36));
  (void)normal;
  w.gen->snakeChance = 0.5f;
  for (int n = 0; n < 20; ++n) {
    const Random::State before = GameManager::ladderState;
    const ChunkGrid g = w.gen->SpawnChunk(2);
    // One draw per cell and a plain pick for every cell that is not a snake.
    EXPECT_EQ(GameManager::ladderState, Advance(before, 35 + 35 - Count(g, 5)));
  }
}

TEST_F(GeneratorTest, SpecialChunksKeepTheirPlacementRules) {
  w.gen->slideUpChance = 0.6f;
  w.gen->snakeChance = 0.6f;
  w.gen->revChance = 0.3f;
  w.gen->followChance = 0.3f;
  // The raised chances make the special cells frequent enough for forty rounds to press on the
  // rules: no slide-up cell in row 0 or directly after another in its column, no snake in row 0,
  // in an outer column or beside another, and at most one follow cell, in the middle three
  // columns.
  for (int n = 0; n < 40; ++n) {
    const ChunkGrid slide = w.gen->SpawnChunk(1);
    for (int j = 0; j < 7; ++j) {
      EXPECT_NE(slide[0][j], 4);
      for (int i = 1; i < 5; ++i) EXPECT_FALSE(slide[i][j] == 4 && slide[i - 1][j] == 4);
    }
    const ChunkGrid snake = w.gen->SpawnChunk(2);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NE(snake[i][0], 5);
      EXPECT_NE(snake[i][6], 5);
      for (int j = 1; j < 7; ++j) EXPECT_FALSE(snake[i][j] == 5 && snake[i][j - 1] == 5);
    }
    for (int j = 0; j < 7; ++j) EXPECT_NE(snake[0][j], 5);

    ChunkGrid rev = LadderGenerator::EmptyGrid();
    w.gen->SpawnRevChunk(rev);
    // Rows 0 and 1 are never overwritten, so each of their reverse cells has its twin.
    for (int i = 0; i <= 1; ++i) {
      for (int k = 0; k < 7; ++k) {
        if (rev[i][k] == 6) {
          // The twin sits two rows on in the mirrored column: a reverse cell at (0, 1) needs one
          // at (2, 5), while column 3 mirrors onto itself.
          EXPECT_EQ(rev[i + 2][6 - k], 6) << i << "," << k;
        }
      }
    }
    const ChunkGrid follow = w.gen->SpawnChunk(4);
    int follows = 0;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 7; ++j) {
        if (follow[i][j] == 7) {
          ++follows;
          EXPECT_TRUE(j >= 2 && j <= 4);
        }
      }
    }
    EXPECT_LE(follows, 1);
  }
}

TEST_F(GeneratorTest, DifficultyCycleOfTheWorkedExample) {
  w.gen->initSlowChance = 0.5f;
  w.gen->initMedChance = 0.3f;
  w.gen->Reset();  // two normal chunks: two steps into the cycle
  // Each normal chunk takes 0.15 off the slow chance, so 0.5 has become 0.2 after the two chunks
  // of Reset. The medium chance climbs by 0.1 from 0.3 to 0.6 and then turns back to 0.5.
  const float want[][2] = {{0.2f, 0.5f}, {0.05f, 0.6f}, {-0.1f, 0.5f}};
  for (const auto& c : want) {
    EXPECT_NEAR(w.gen->currentSlowChance(), c[0], 1e-6f);
    EXPECT_NEAR(w.gen->currentMedChance(), c[1], 1e-6f);
    const float diff = w.gm->diffSpeed;
    ChunkGrid g = LadderGenerator::EmptyGrid();
    w.gen->SpawnNormalChunk(g);
    // A negative slow chance can pick no slow ladder. That chunk also closes the cycle: the
    // difficulty speed goes up by 0.2 and both chances return to their initial values, checked
    // after the loop.
    if (c[0] < 0) {
      EXPECT_EQ(Count(g, 1), 0);
      EXPECT_FLOAT_EQ(w.gm->diffSpeed, diff + 0.2f);  // the cycle ended
    } else {
      EXPECT_EQ(w.gm->diffSpeed, diff);
    }
  }
  EXPECT_EQ(w.gen->currentSlowChance(), 0.5f);
  EXPECT_EQ(w.gen->currentMedChance(), 0.3f);
}

TEST_F(GeneratorTest, ChunkChancesSettleAndFlippedAlwaysGivesReverse) {
  for (int n = 0; n < 40; ++n) w.gen->ChooseNextChunk();
  EXPECT_FLOAT_EQ(w.gen->slideChunkChance, 0.1f);
  EXPECT_EQ(w.gen->snakeChunkChance, 0.3f);
  EXPECT_FLOAT_EQ(w.gen->revChunkChance, 0.2f);
  EXPECT_FLOAT_EQ(w.gen->followChunkChance, 0.3f);

  w.player->flipped = true;
  const Random::State s = GameManager::chunkState;
  const int guide = w.gen->currentChunkGuide();
  // While the player is flipped the answer is fixed, so neither the random stream nor the chunk
  // guide may move. The alternation then resumes undisturbed.
  EXPECT_EQ(w.gen->ChooseNextChunk(), 3);
  EXPECT_EQ(GameManager::chunkState, s);
  EXPECT_EQ(w.gen->currentChunkGuide(), guide);
  w.player->flipped = false;

  // Normal and special alternate; a settled draw of 0.65 is a follow chunk.
  int kinds[4];
  for (int& k : kinds) k = w.gen->ChooseNextChunk();
  EXPECT_TRUE((kinds[0] == 0) != (kinds[1] == 0));
  EXPECT_TRUE((kinds[1] == 0) != (kinds[2] == 0));
  const float r = 0.65f;
  const float a = w.gen->slideChunkChance, b = a + w.gen->snakeChunkChance, c = b + w.gen->revChunkChance;
  // The settled chances add up to 0.1, 0.4 and 0.6, so 0.65 lies past the first three kinds.
  EXPECT_FALSE(r < a || r < b || r < c);
}

TEST_F(GeneratorTest, ChunkChanceStepsStopWhereSinglePrecisionSays) {
  std::vector<float> slide{w.gen->slideChunkChance}, snake{w.gen->snakeChunkChance};
  for (int n = 0; n < 20; ++n) {
    w.gen->IncreaseChunkChances();
    if (w.gen->slideChunkChance != slide.back()) slide.push_back(w.gen->slideChunkChance);
    if (w.gen->snakeChunkChance != snake.back()) snake.push_back(w.gen->snakeChunkChance);
  }
  ASSERT_EQ(slide.size(), 5u);
  // Rounding leaves the fourth value slightly above 0.2f, so one more step follows and the list
  // has five entries. Tidying the arithmetic could change that count.
  EXPECT_GT(slide[3], 0.2f);
  EXPECT_EQ(snake.size(), 3u);
  EXPECT_EQ(snake.back(), 0.3f);
}

TEST_F(GeneratorTest, FindLowestFillsEmptyColumnsAndPrefersTheLaterOfATie) {
  w.gen->SetEnabled(false);
  w.gen->Reset();
  w.Frames(1);
  Random::State s = GameManager::lowState;
  // Repeats FindLowest's start draw on a copy of the state. A draw of 0.5 gives column 3, so
  // columns 3 and 4 are filled and 5 is the first empty one visited; the min keeps a draw of 1
  // inside the field.
  const int start = std::min(static_cast<int>(7 * Random::Value(s)), 6);
  w.gen->Spawn(start, 1);
  w.gen->Spawn((start + 1) % 7, 1);
  EXPECT_EQ(w.gen->FindLowest(), (start + 2) % 7);

  // All seven full and high in the view: the lowest wins, a tie goes to the later visit.
  for (int c = 0; c < 7; ++c) {
    Ladder* l = w.gen->TopLadder(c) ? w.gen->TopLadder(c) : w.gen->Spawn(c, 1);
    l->transform().SetPosition({LadderGenerator::ColumnX(c), 20, -1});
  }
  s = GameManager::lowState;
  const int st = std::min(static_cast<int>(7 * Random::Value(s)), 6);
  // Counting from the start column, a is visited third and b sixth. At equal height the later
  // visit must win.
  const int a = (st + 2) % 7, b = (st + 5) % 7;
  w.gen->TopLadder(a)->transform().SetPosition({0, 10, -1});
  w.gen->TopLadder(b)->transform().SetPosition({0, 10, -1});
  EXPECT_EQ(w.gen->FindLowest(), b);
  EXPECT_EQ(GameManager::lowState, Advance(s, 7));  // start draw and one per column
}

TEST_F(GeneratorTest, SpawnPaceScalesWithComboSpeedAndStopsAtZero) {
  // Counts the spawns in 3 seconds of 1 ms frames. Counting begins one frame after Reset, so
  // whatever the restart itself spawns stays out of it.
  auto spawnsOver = [&](float ts, float cs) {
    w.gen->Reset();
    w.gm->tutorialSpeed = ts;
    w.gm->comboSpeed = cs;
    w.Frames(1, 0.001f);
    const int before = w.CountTrace("spawn");
    w.Frames(3000, 0.001f);
    return w.CountTrace("spawn") - before;
  };
  const int normal = spawnsOver(1, 0);
  const int fast = spawnsOver(1, 5);
  EXPECT_NEAR(fast, 2 * normal, 2);
  EXPECT_GT(normal, 5);
  EXPECT_EQ(spawnsOver(0, 0), 0);
}

TEST_F(GeneratorTest, ADestroyedFirstLadderIsReplacedByTheNextSpawn) {
  w.gm->tutorialSpeed = 1;
  w.gen->Reset();
  EXPECT_FALSE(w.gen->first);
  w.Frames(1);
  // This reference follows the original ladder. It must still read as empty at the end, when the
  // generator's own first refers to a replacement.
  Ref<Ladder> first = w.gen->first;
  ASSERT_TRUE(first);
  w.scene->Destroy(&first->gameObject());
  w.Frames(1);
  EXPECT_FALSE(w.gen->first);
  w.Frames(25);
  EXPECT_FALSE(first);
  EXPECT_TRUE(w.gen->first);
}

TEST_F(GeneratorTest, ARunSwitchesChunksAndPlacesCoinsOutsideNone) {
  w.gm->StartRun();
  for (int i = 0; i < 60 && !w.gm->inGame; ++i) w.Frames(1);
  ASSERT_TRUE(w.gm->inGame);
  EXPECT_EQ(w.CountTrace("coins"), 0);  // nothing placed before the run
  w.player->SetEnabled(false);  // a character that never dies
  w.scroller->SetEnabled(false);
  w.scroller->moved = true;
  // At 60 frames a second this is 20 seconds of play, enough for at least one chunk switch and one
  // coin placement to reach the trace.
  w.Frames(1200);
  ASSERT_TRUE(w.gm->inGame);
  EXPECT_GT(w.CountTrace("current"), 0);
  EXPECT_GT(w.CountTrace("coins"), 0);
}

// A game plans a chunk every few seconds: its grid and its coin chances are
// written in place, so planning allocates nothing once they exist.
TEST_F(GeneratorTest, PlanningChunksAndTheirCoinsReusesTheirGrids) {
  w.scene->services.trace = nullptr;  // trace lines are text of their own
  ChunkGrid g = LadderGenerator::EmptyGrid();
  auto plan = [&] {
    for (int kind = 0; kind <= 4; ++kind) {
      w.gen->SpawnChunk(kind, g);
      w.coins->SetCoinChunk(g);
    }
  };
  // The first round goes through all five chunk kinds and makes whatever storage they need, so it
  // runs before the count is taken. The next four rounds plan 20 chunks and must allocate nothing.
  plan();
  const long before = test::Allocations();
  for (int i = 0; i < 4; ++i) plan();
  EXPECT_EQ(test::Allocations() - before, 0);
  EXPECT_EQ(g.size(), 5u);
}

}  // namespace
}  // namespace rr
