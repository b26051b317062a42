/*
 * Checks how coins are placed, moved, collected and turned. The fixture gives each placement test
 * a play field whose generator no longer runs, so the ladders under test come from the tests' own
 * Spawn calls. The risks are set first, then SetCoinChunk takes the chunk, and then Chance or
 * SpawnCoin uses the two together, so a risk changed later needs another SetCoinChunk call. The
 * last test needs no field: it compares the shared coin rotations with ones computed coin by coin.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/game/PlayField.h"

namespace rr {
namespace {

using testing::PlayField;

class CoinTest : public ::testing::Test {
 protected:
  PlayField w;
  void SetUp() override {
    w.Frames(1);
    w.gen->SetEnabled(false);
  }
  ChunkGrid All(int code) { return ChunkGrid(5, std::vector<int>(7, code)); }
};

// With every cell at 0.05, the chance is 0.05 times the number of cells in the 3x3 block that lie
// inside the 5x7 grid. An inner cell has 9 (0.45), an edge cell 6 (0.3) and a corner 4 (0.2).
TEST_F(CoinTest, ChanceSumsTheRiskOfACellAndItsNeighbours) {
  w.coins->slowRisk = 0.05f;
  w.coins->SetCoinChunk(All(1));
  EXPECT_FLOAT_EQ(w.coins->Chance(2, 3), 0.45f);
  EXPECT_FLOAT_EQ(w.coins->Chance(0, 3), 0.3f);
  EXPECT_FLOAT_EQ(w.coins->Chance(2, 6), 0.3f);
  EXPECT_FLOAT_EQ(w.coins->Chance(0, 0), 0.2f);
  EXPECT_FLOAT_EQ(w.coins->Chance(4, 6), 0.2f);
  // A slide-up cell adds its own risk to its neighbours.
  ChunkGrid g = All(1);
  g[2][3] = 4;
  w.coins->boostRisk = 0.5f;
  w.coins->SetCoinChunk(g);
  // The block around (1, 2) covers rows 0 to 2 and columns 1 to 3, so it holds eight slow cells
  // (0.4) and the slide-up cell (0.5). The block around (0, 3) ends at row 1 and misses that cell.
  EXPECT_FLOAT_EQ(w.coins->Chance(1, 2), 0.4f + 0.5f);
  EXPECT_FLOAT_EQ(w.coins->Chance(0, 3), 0.3f);
}

TEST_F(CoinTest, ADangerousLadderCarriesAColumnOfCoins) {
  struct Case {
    int code;
    std::vector<int> values;
  };
  const Case cases[] = {{1, {10}}, {4, {10}}, {2, {20, 10}}, {3, {30, 20, 10}}, {5, {40, 30, 20, 10}},
                        {6, {50, 40, 30, 20, 10}}, {7, {50, 40, 30, 20, 10}}};
  for (const Case& c : cases) {
    // Risks of 1 sum to 9 around this inner cell, so the draw cannot fail whichever code is tried.
    w.coins->slowRisk = w.coins->medRisk = w.coins->fastRisk = w.coins->boostRisk = w.coins->snakeRisk =
        w.coins->revRisk = w.coins->followRisk = 1;
    w.coins->SetCoinChunk(All(c.code));
    Ladder* l = w.gen->Spawn(2, c.code);
    // Coins of earlier cases stay under the same parent, so each case counts and indexes from
    // here.
    const int before = w.coins->gameObject().childCount();
    w.coins->SpawnCoin(1, 2, *l, static_cast<float>(c.code));
    ASSERT_EQ(w.coins->gameObject().childCount() - before, static_cast<int>(c.values.size())) << c.code;
    for (size_t k = 0; k < c.values.size(); ++k) {
      GameObject* o = w.coins->gameObject().GetChild(before + static_cast<int>(k));
      const Coin* coin = o->GetComponent<Coin>();
      EXPECT_EQ(coin->value, c.values[k]);
      EXPECT_EQ(coin->vely, l->speed);
      const glm::vec3 p = o->transform().position();
      EXPECT_NEAR(p.y, l->transform().position().y - 1 - 1.6f * static_cast<float>(k), 1e-4f);
      EXPECT_EQ(p.x, -1.25f);
      EXPECT_FLOAT_EQ(p.z, -1.1f);
      // The lowest coin has scale 0.6 and each one above it is 0.2 larger: the three coins of code
      // 3 measure 1.0, 0.8 and 0.6.
      EXPECT_NEAR(o->transform().localScale().x, 0.6f + 0.2f * static_cast<float>(c.values.size() - 1 - k), 1e-5f);
    }
  }
}

TEST_F(CoinTest, AFailedDrawPlacesNothingAndCostsOneDraw) {
  w.coins->SetCoinChunk(All(1));
  w.coins->slowRisk = 0;
  w.coins->SetCoinChunk(All(1));
  Ladder* l = w.gen->Spawn(0, 1);
  // A copy advanced by one draw is the state the real stream must reach, even though no coin is
  // placed.
  Random::State s = GameManager::coinState;
  Random::Value(s);
  w.coins->SpawnCoin(0, 0, *l, 1);
  EXPECT_EQ(w.coins->gameObject().childCount(), 0);
  EXPECT_EQ(GameManager::coinState, s);
}

TEST_F(CoinTest, CoinMovesSpinsStopsWhenPausedAndPaysOnlyThePlayer) {
  w.coins->revRisk = 1;
  w.coins->SetCoinChunk(All(6));
  Ladder* l = w.gen->Spawn(3, 6);
  w.coins->SpawnCoin(2, 3, *l, 6);
  GameObject* o = w.coins->gameObject().GetChild(0);
  Coin* coin = o->GetComponent<Coin>();
  coin->spinSpeed = 90;
  w.gm->comboSpeed = 1;
  const float y0 = o->transform().position().y;
  // One starting frame and then 60 moving ones make a second of motion. The combo speed of 1 is
  // subtracted from the ladder's speed, and 90 degrees a second gives a quarter turn.
  w.Frames(61);
  // The first frame only starts the coin.
  EXPECT_NEAR(o->transform().position().y, y0 + (l->speed - 1) * 1.0f, 0.02f);
  EXPECT_NEAR(o->transform().eulerAngles().y, 90, 1.5f);
  w.gm->isPaused = true;
  w.Frames(1);  // the last move before the pause lands in this physics step
  const glm::vec3 still = o->transform().position();
  w.Frames(30);
  EXPECT_EQ(o->transform().position(), still);
  w.gm->isPaused = false;

  GameObject* ghost;
  {
    Scene::BuildScope b(*w.scene);
    ghost = w.scene->CreateObject("ghost");
  }
  ghost->tag = "Follow";
  coin->OnContact(Contact{ghost, ghost, true});
  EXPECT_FALSE(o->destroyPending());
  const float score = w.gm->score;
  coin->OnContact(Contact{&w.player->gameObject(), &w.player->gameObject(), true});
  EXPECT_TRUE(o->destroyPending());
  // Child 0 is the top coin of the code 6 column, which is worth 50.
  EXPECT_EQ(w.gm->score, score + 50);
  EXPECT_EQ(w.gm->coins, 1);
}

TEST(CoinSpinTest, SharedTurnsAreBitForBitTheCoinsOwn) {
  // Coins of one template: started at different frames, one turning at another
  // rate, one turned by something else midway, one living past the shared steps.
  struct Coin {
    int born;
    float degrees;
    int knockedAt;  // -1: never
  };
  const std::vector<Coin> coins = {{0, 3, -1}, {7, 3, -1}, {7, 2.5f, -1}, {20, 3, 40}, {0, 3, -1}};
  CoinSpin spin;
  std::vector<glm::quat> own(coins.size(), glm::quat(1, 0, 0, 0)), shared = own;
  std::vector<size_t> at(coins.size(), 0);
  const int frames = static_cast<int>(CoinSpin::kMaxSteps) + 50;
  for (int f = 0; f < frames; ++f) {
    for (size_t i = 0; i < coins.size(); ++i) {
      if (f < coins[i].born) continue;
      // Both rotations are knocked alike, so the results must still match although the coin has
      // left the shared sequence.
      if (f == coins[i].knockedAt) own[i] = shared[i] = glm::angleAxis(0.3f, glm::vec3(0, 1, 0));
      own[i] = CoinSpin::Compute(own[i], coins[i].degrees);
      shared[i] = spin.Turn(shared[i], coins[i].degrees, at[i]);
      // Comparing bytes is stricter than ==, which would let 0 and -0 pass as equal.
      ASSERT_EQ(std::memcmp(&own[i], &shared[i], sizeof(glm::quat)), 0) << "coin " << i << " frame " << f;
    }
    if (f == 100) {  // the steady coins walk the shared steps; the others work alone
      // A coin's position counts its turns: born at frame 0 it has made 101 by frame 100, born at
      // frame 7 it has made 94.
      EXPECT_EQ(at, (std::vector<size_t>{101, 94, CoinSpin::kOff, CoinSpin::kOff, 101}));
    }
  }
  EXPECT_EQ(at, std::vector<size_t>(coins.size(), CoinSpin::kOff));  // past the shared steps: alone
}

}  // namespace
}  // namespace rr
