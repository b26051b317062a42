#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "ladders/LadderGenerator1.h"
#include "tests/game/PlayField.h"

namespace rr {
namespace {

using testing::LadderTemplate;
using testing::PlayField;

// The classic world with the list-based generator beside it; the chunk
// generator is switched off so that only the tables build the field.
struct TablesField : PlayField {
  LadderGenerator1* tables = nullptr;

  TablesField() {
    gen->gameObject().SetActive(false);
    gm->ladderGenerator = nullptr;
    Scene::BuildScope b(*scene);
    tables = scene->CreateObject("Tables")->AddComponent<LadderGenerator1>();
    tables->slowLadder = LadderTemplate<Ladder>("", 3, 5, -1.0f);
    tables->medLadder = LadderTemplate<Ladder>("", 3, 5, -1.5f);
    tables->fastLadder = LadderTemplate<Ladder>("", 3, 5, -2.0f);
    tables->blockedLadder = LadderTemplate<TopBlockedLadder>("", 3, 5, -1.0f,
                                                             [](TopBlockedLadder& l) { l.topLadderSeg = l.ladderSeg; });
    tables->brokenLadder = LadderTemplate<BrokenLadder>("", 3, 5, -1.0f,
                                                        [](BrokenLadder& l) { l.ladderTopSeg = l.ladderSeg; });
    tables->hotLadder = LadderTemplate<Ladder>("", 3, 5, -1.0f);
  }
};

void Deal(LadderGenerator1& g, int codes) {
  for (int i = 0; i < codes; ++i) g.Spawn(glm::vec3(0, 22, -1));
}

TEST(LadderGenerator1Test, TheBagDealsEveryCodeOfATableBeforeItRefills) {
  TablesField w;
  w.Frames(1);
  // The start-up step dealt seven codes from one easy table.
  ASSERT_EQ(w.tables->refills(), 0);
  // Deal until the bag runs dry, then watch each refill deal exactly its table.
  while (!w.tables->bag().empty()) w.tables->Spawn(glm::vec3(0, 22, -1));
  const std::vector<LadderGenerator1::SpawnTable> expected = {LadderGenerator1::spawn1, LadderGenerator1::spawn2,
                                                              LadderGenerator1::spawn3, LadderGenerator1::spawn4};
  for (int n = 0; n < 8; ++n) {
    const auto& table = expected[static_cast<size_t>(n % 4)];
    std::map<int, int> dealt;
    for (size_t i = 0; i < table.size(); ++i) {
      Ladder* l = w.tables->Spawn(glm::vec3(0, 22, -1));
      ASSERT_NE(l, nullptr);
      ++dealt[l->code];
    }
    EXPECT_TRUE(w.tables->bag().empty());
    std::map<int, int> want;
    for (int c : table) ++want[c];
    EXPECT_EQ(dealt, want) << "refill " << n;
  }
  // Outside runs no refill counts towards the difficulty.
  EXPECT_EQ(w.tables->runRefills(), 0);
  EXPECT_EQ(w.tables->currentDifficulty(), 0);
}

TEST(LadderGenerator1Test, DifficultyRisesEverySixRunRefillsUnlessAToggleIsSet) {
  TablesField w;
  w.Frames(1);
  w.gm->inGame = true;
  while (!w.tables->bag().empty()) w.tables->Spawn(glm::vec3(0, 22, -1));
  // The sixth refill during a run raises the difficulty; the seventh deals a medium table.
  Deal(*w.tables, 6 * 7 + 1);
  EXPECT_EQ(w.tables->currentDifficulty(), 1);

  // A toggle: the easy tables gain its kind in their second and fourth list, and
  // the difficulty holds however long the run goes on.
  w.gm->topBlockedOn = true;
  w.tables->Reset();
  EXPECT_EQ(w.tables->currentDifficulty(), 0);
  EXPECT_EQ(w.tables->easy()[1], LadderGenerator1::spawn2A);
  EXPECT_EQ(w.tables->easy()[3], LadderGenerator1::spawn4A);
  EXPECT_EQ(w.tables->easy()[0], LadderGenerator1::spawn1);
  Deal(*w.tables, 20 * 8);
  EXPECT_EQ(w.tables->currentDifficulty(), 0);
  EXPECT_GT(w.tables->runRefills(), 5);
  // Cleared again: the first refill raises it at once.
  w.gm->topBlockedOn = false;
  while (!w.tables->bag().empty()) w.tables->Spawn(glm::vec3(0, 22, -1));
  w.tables->Spawn(glm::vec3(0, 22, -1));
  EXPECT_EQ(w.tables->currentDifficulty(), 1);

  // The toggles take turns by priority: top-blocked, then broken, then hot.
  for (auto [blocked, broken, hot, a, b] :
       {std::tuple{false, true, true, &LadderGenerator1::spawn2B, &LadderGenerator1::spawn4B},
        std::tuple{false, false, true, &LadderGenerator1::spawn2C, &LadderGenerator1::spawn4C},
        std::tuple{true, true, true, &LadderGenerator1::spawn2A, &LadderGenerator1::spawn4A},
        std::tuple{false, false, false, &LadderGenerator1::spawn2, &LadderGenerator1::spawn4}}) {
    w.gm->topBlockedOn = blocked;
    w.gm->brokenOn = broken;
    w.gm->hotOn = hot;
    w.tables->Reset();
    EXPECT_EQ(w.tables->easy()[1], *a);
    EXPECT_EQ(w.tables->easy()[3], *b);
  }
}

TEST(LadderGenerator1Test, ThePassRunsOnceNearEachWholeSecond) {
  TablesField w;
  int passes = 0;
  std::vector<int> frames;
  // Count passes through the spawns they make: keep every column ready for a new ladder.
  for (int f = 0; f < 200; ++f) {
    for (int c = 0; c < 7; ++c) {
      if (Ladder* l = w.tables->Current(c)) w.scene->Destroy(&l->gameObject());
      if (Ladder* l = w.tables->Next(c)) w.scene->Destroy(&l->gameObject());
    }
    const int before = w.CountTrace("spawn");
    w.Frame();
    if (w.CountTrace("spawn") > before && f > 0) {
      ++passes;
      frames.push_back(f);
    }
  }
  // Game time t after frame f is (f + 1) / 60: the first frame within 1/60 s of
  // a whole second runs it, the next one (also within) does not.
  EXPECT_EQ(passes, 3);
  ASSERT_EQ(frames.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(frames[static_cast<size_t>(k)], 60 * (k + 1) - 2, 1);
}

TEST(LadderGenerator1Test, AColumnWhoseLadderWentGetsANewOneAndTheFirstSpawnBringsThePlayer) {
  TablesField w;
  w.Frames(1);
  w.tables->needToSpawnPlayer = true;
  // Every current ladder removed by other means (as at a death): each column counts as empty.
  for (int c = 0; c < 7; ++c) {
    if (Ladder* l = w.tables->Current(c)) w.scene->Destroy(&l->gameObject());
  }
  w.Frames(1);
  w.tables->ColumnPass();
  for (int c = 0; c < 7; ++c) EXPECT_NE(w.tables->Next(c), nullptr) << "column " << c;
  EXPECT_FALSE(w.tables->needToSpawnPlayer);
  // SpawnPlayer(1.3 * (0 - 3)) for column 0, once: the player is in the run.
  EXPECT_TRUE(w.gm->inGame);
  const int spawns = w.CountTrace("spawn");
  w.tables->ColumnPass();  // next ladders present: the empty columns move them down
  for (int c = 0; c < 7; ++c) {
    EXPECT_NE(w.tables->Current(c), nullptr);
    EXPECT_EQ(w.tables->Next(c), nullptr);
  }
  EXPECT_EQ(w.CountTrace("spawn"), spawns);
}

TEST(LadderGenerator1Test, APassLeavesAColumnAloneBetweenTheLines) {
  TablesField w;
  w.Frames(1);
  Ladder* cur = w.tables->Current(2);
  ASSERT_NE(cur, nullptr);
  // Between the lines (camera at 1, half-height 5: below 6.5 and above -6.5).
  cur->transform().SetPosition(glm::vec3(cur->transform().position().x, 0, -1));
  w.tables->ColumnPass();  // sunk below the upper line: it gets its next ladder
  Ladder* next = w.tables->Next(2);
  ASSERT_NE(next, nullptr);
  w.tables->ColumnPass();
  EXPECT_EQ(w.tables->Current(2), cur);
  EXPECT_EQ(w.tables->Next(2), next);
  // Below the removal line the next ladder takes over.
  cur->transform().SetPosition(glm::vec3(cur->transform().position().x, -8, -1));
  w.tables->ColumnPass();
  EXPECT_EQ(w.tables->Current(2), next);
  EXPECT_EQ(w.tables->Next(2), nullptr);
}

}  // namespace
}  // namespace rr
