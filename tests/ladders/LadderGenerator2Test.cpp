#include <gtest/gtest.h>

#include "ladders/LadderGenerator2.h"
#include "tests/game/PlayField.h"

namespace rr {
namespace {

using testing::LadderTemplate;
using testing::PlayField;
using Queue = LadderGenerator2::LadderQueue;
using Issues = std::vector<LadderGenerator2::LevelIssue>;

// The classic world with the level-file generator in place of the chunk generator.
struct LevelsField : PlayField {
  LadderGenerator2* levels = nullptr;

  explicit LevelsField(std::vector<std::string> texts) {
    gen->gameObject().SetActive(false);
    gm->ladderGenerator = nullptr;
    Scene::BuildScope b(*scene);
    levels = scene->CreateObject("Levels")->AddComponent<LadderGenerator2>();
    levels->slowLad = gen->slowLad;
    levels->medLad = gen->medLad;
    levels->fastLad = gen->fastLad;
    levels->slideUpLad = gen->slideUpLad;
    levels->snake = gen->snake;
    levels->revLad = gen->revLad;
    levels->followLad = gen->followLad;
    levels->spawnTime = 0.3f;
    levels->levels = std::move(texts);
  }
};

TEST(LadderGenerator2Test, EachColumnTakesItsOwnCellsTopDown) {
  Queue q;
  ASSERT_TRUE(q.AddString("1 0 0 0 0 0 0\n2 0 0 5 0 0 3\n0 4 0 6 0 0 0\n"));
  EXPECT_EQ(q.length, 3);
  EXPECT_EQ(q.FindNextAtCol(3), 5);  // skips the empty cell of row 0
  EXPECT_EQ(q.FindNextAtCol(0), 1);  // row 0 is now empty and leaves
  EXPECT_EQ(q.length, 2);
  EXPECT_EQ(q.FindNextAtCol(0), 2);
  EXPECT_EQ(q.FindNextAtCol(3), 6);
  EXPECT_EQ(q.FindNextAtCol(0), -1);
  EXPECT_EQ(q.FindNextAtCol(1), 4);
  // Row 1 emptied for column 0 still held column 6's cell: nothing is lost.
  EXPECT_EQ(q.FindNextAtCol(6), 3);
  EXPECT_EQ(q.length, 0);
  EXPECT_EQ(q.FindNextAtCol(6), -1);
}

TEST(LadderGenerator2Test, APlaceholderIsConsumedWithoutALadder) {
  Queue q;
  ASSERT_TRUE(q.AddString("0 0 0 -1 0 0 1\n0 0 0 0 0 0 1\n0 0 0 3 0 0 0"));
  EXPECT_EQ(q.FindNextAtCol(3), 3);
  EXPECT_EQ(q.FindNextAtCol(3), -1);
  EXPECT_EQ(q.FindNextAtCol(6), 1);
  EXPECT_EQ(q.FindNextAtCol(6), 1);
  EXPECT_EQ(q.length, 0);
}

TEST(LadderGenerator2Test, LevelTextsParseAsTheFormatSays) {
  struct Case {
    const char* text;
    std::vector<Queue::Row> rows;
    int errors, warnings;
  };
  const Case cases[] = {
      // Fields are cut at single spaces; white space around a number is allowed.
      {"1 2 3 4 5 6 7\n", {{1, 2, 3, 4, 5, 6, 7}}, 0, 0},
      {"1 2 3 4 5 6 7\r\n\n# a comment\n7 6 5 4 3 2 1", {{1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1}}, 0, 0},
      // The field x reads as 0, and is an error to the checker.
      {"x 1 1 1 1 1 1", {{0, 1, 1, 1, 1, 1, 1}}, 1, 1},
      // Two spaces make an empty field: this row has six cells and a blank.
      {"1  1 1 1 1 1", {{1, 0, 1, 1, 1, 1, 1}}, 1, 1},
      // Too few fields: no row, an error, never a read past the end.
      {"1 1 1 1 1 1\n1 1 1 1 1 1 1", {{1, 1, 1, 1, 1, 1, 1}}, 1, 0},
      // Unknown codes play as follow ladders; extra fields are ignored.
      {"9 1 1 1 1 1 1 8", {{9, 1, 1, 1, 1, 1, 1}}, 0, 2},
      // Only placeholders: nothing ever to spawn.
      {"-1 -1 -1 -1 -1 -1 -1", {{-1, -1, -1, -1, -1, -1, -1}}, 1, 0},
  };
  for (const Case& c : cases) {
    Issues issues;
    const auto rows = LadderGenerator2::ParseLevel(c.text, issues);
    EXPECT_EQ(rows, c.rows) << c.text;
    int errors = 0, warnings = 0;
    for (const auto& i : issues) (i.error ? errors : warnings) += 1;
    EXPECT_EQ(errors, c.errors) << c.text;
    EXPECT_EQ(warnings, c.warnings) << c.text;
  }
  // Issues name the line and the field.
  Issues issues;
  LadderGenerator2::ParseLevel("1 1 1 1 1 1 1\n1 1 oops 1 1 1 1\n", issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].line, 2);
  EXPECT_EQ(issues[0].field, 3);
}

TEST(LadderGenerator2Test, TheQueueGrowsPastTwentyRowsUpToItsCap) {
  std::string level;
  for (int i = 0; i < 30; ++i) level += "1 1 1 1 1 1 1\n";
  Queue q;
  EXPECT_TRUE(q.AddString(level));
  EXPECT_TRUE(q.AddString(level));
  EXPECT_EQ(q.length, 60);
  // A level that alone would overflow the queue is an error, and is not appended.
  std::string huge;
  for (int i = 0; i <= Queue::MAX_ROWS; ++i) huge += "1 0 0 0 0 0 0\n";
  Issues issues;
  LadderGenerator2::ParseLevel(huge, issues);
  EXPECT_TRUE(LadderGenerator2::HasErrors(issues));
  EXPECT_FALSE(q.AddString(huge));
  EXPECT_EQ(q.length, 60);
}

TEST(LadderGenerator2Test, ADryColumnAppendsTheNextLevelAndTheLastOneRepeats) {
  LevelsField w({"1 0 0 0 0 0 0\n2 0 0 0 0 0 0", "0 3 0 0 0 0 0", "0 0 4 0 0 0 0"});
  w.Frames(1);
  w.levels->SetEnabled(false);  // the test picks the columns
  w.levels->Restart();
  auto code = [&](int col) {
    Ladder* l = w.levels->SpawnNext(col);
    return l ? l->code : -99;
  };
  EXPECT_EQ(code(0), 1);
  EXPECT_EQ(code(0), 2);
  EXPECT_EQ(w.levels->currentLevel(), 0);
  // Column 1 finds nothing in level 1: level 2 is appended and gives it a fast ladder.
  EXPECT_EQ(code(1), 3);
  EXPECT_EQ(w.levels->currentLevel(), 1);
  // Column 2 finds nothing either: level 3, a slide-up ladder.
  EXPECT_EQ(code(2), 4);
  EXPECT_EQ(w.levels->currentLevel(), 2);
  // Column 0 ran dry: the last level again, which holds nothing for it either,
  // so it gets a follow ladder; column 2 finds the copy appended meanwhile.
  EXPECT_EQ(code(0), -1);  // cell -1: the follow template
  EXPECT_EQ(w.levels->currentLevel(), 2);
  EXPECT_EQ(code(2), 4);
  int appends = 0;
  for (const auto& line : w.trace.lines()) appends += line.find("\"ev\":\"level\",\"level\":2") != std::string::npos;
  EXPECT_EQ(appends, 2);
  // Reset goes back to the first level.
  w.levels->Reset();
  EXPECT_EQ(w.levels->currentLevel(), 0);
  EXPECT_EQ(code(0), 1);
}

TEST(LadderGenerator2Test, TheFirstSpawnBringsThePlayerToItsColumn) {
  LevelsField w({"1 1 1 1 1 1 1"});
  w.Frames(1);
  w.levels->needToSpawnPlayer = true;
  Ladder* l = w.levels->Spawn(2, 1);
  ASSERT_NE(l, nullptr);
  EXPECT_FLOAT_EQ(l->transform().position().x, -1.25f);
  EXPECT_FALSE(w.levels->needToSpawnPlayer);
  EXPECT_TRUE(w.gm->inGame);
  EXPECT_EQ(w.levels->TopLadder(2), l);
  // A destroyed newest ladder counts as an empty column, which FindLowest takes at once.
  for (int c = 0; c < 7; ++c) w.levels->Spawn(c, 1);
  w.scene->Destroy(&w.levels->TopLadder(5)->gameObject());
  w.Frames(1);
  EXPECT_EQ(w.levels->TopLadder(5), nullptr);
  EXPECT_EQ(w.levels->FindLowest(), 5);
}

TEST(LadderGenerator2Test, TheTimerSpawnsFasterWithCombo) {
  LevelsField w({"1 1 1 1 1 1 1"});
  w.Frames(1);
  const int before = w.CountTrace("spawn");
  w.Frames(60);  // 1 s at 0.3 s per spawn: three more
  EXPECT_EQ(w.CountTrace("spawn") - before, 3);
  w.gm->comboSpeed = 4;  // twice the rate; the manager's frame leaves it alone outside runs
  const int mid = w.CountTrace("spawn");
  w.Frames(60);
  EXPECT_EQ(w.CountTrace("spawn") - mid, 6);
}

}  // namespace
}  // namespace rr
