#include <gtest/gtest.h>

#include "tests/player/ClimbStage.h"

namespace rr::test {
namespace {

TEST(MoveLog, TextFormat) {
  EXPECT_EQ(Logger::LogToString({LoggedMove(2, 1.5f), LoggedMove(0, 2.25f)}), "2\n2 1.5\n0 2.25\n");
  EXPECT_EQ(Logger::LogToString({LoggedMove(1, 3.0f), LoggedMove(-1, 12.34567891f)}), "2\n1 3\n-1 12.34568\n");
  EXPECT_EQ(Logger::LogToString({}), "0\n");

  const auto back = Logger::StringToLog("2\n2 1.5\n0 2.25\n");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].dir, 2);
  EXPECT_FLOAT_EQ(back[0].time, 1.5f);
  EXPECT_EQ(back[1].dir, 0);
  EXPECT_FLOAT_EQ(back[1].time, 2.25f);
}

TEST(MoveLog, MalformedTextGivesWhatItCanParse) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, float>> expected;
  } cases[] = {
      {"", {}},
      {"0\n", {}},
      {"moves\n2 1.5\n", {}},
      {"-3\n2 1.5\n", {}},
      {"99999999999\n2 1.5\n", {}},       // does not fit: reads 0
      {"2000000000\n2 1.5\n1 2\n", {{2, 1.5f}, {1, 2}}},  // capped by the lines present
      {"3\n2 1.5\n", {{2, 1.5f}}},
      {"2\n7\nx y\n", {{7, 0}, {0, 0}}},  // no space; nothing numeric
      {"1\r\n2 1.5\r\n", {{2, 1.5f}}},    // stray carriage returns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto log = Logger::StringToLog(c.text);
    ASSERT_EQ(log.size(), c.expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].dir, c.expected[i].first);
      EXPECT_FLOAT_EQ(log[i].time, c.expected[i].second);
    }
  }
}

TEST(MoveLog, FullLogDropsMovesAndKeepsIndex) {
  ClimbStage w(3);
  w.Frame(1);
  for (int i = 0; i < 4; ++i) w.logger->LogMove(2);
  EXPECT_EQ(w.logger->index, 3);
}

// A follower holding a ladder, replaying from entry 7 with a 2 s delay.
struct Replay {
  ClimbStage w;
  OpenGhost* ghost = nullptr;
  Ladder* ladder = nullptr;
  Replay() {
    w.gm->inGame = true;
    ladder = w.AddLadder(0, 5, {"Top", "", "", "", "", ""});
    ghost = w.AddCharacter<OpenGhost>({0, 2.7f, MovementController::kDepth}, "Follow");
    ghost->delay = 2;
    ghost->index = 7;
    w.Frame(1);
    for (int i = 0; i < 8; ++i) {
      w.gm->timeInGame = 0.5f * static_cast<float>(i);  // entry 7 at 3.5 s
      w.logger->LogMove(i == 7 ? 2 : 0);
    }
  }
  // Runs frames with the run clock advanced by hand; returns the time of the first jump.
  float RunUntilJump(float until) {
    w.gm->timeInGame = 0;
    while (w.gm->timeInGame < until) {
      w.gm->timeInGame += 1.0f / 60.0f;
      w.Frame(1);
      if (ghost->ladderCheckDelay > 0) return w.gm->timeInGame;
    }
    return -1;
  }
};

TEST(GhostReplay, PerformsAnEntryOnTheFirstFrameItIsDue) {
  Replay r;
  const float t = r.RunUntilJump(10);
  EXPECT_GE(t, 5.5f);
  EXPECT_LT(t, 5.5f + 1.0f / 60.0f);
  EXPECT_EQ(r.ghost->index, 8);
  EXPECT_EQ(r.ghost->lastJump, 0);
  EXPECT_EQ(r.w.Count("jump"), 0);  // only the player's jumps are traced
}

TEST(GhostReplay, AMoveDueInTheAirIsSkipped) {
  Replay r;
  r.ladder->transform().SetPosition({10, 5, -1});  // the ghost is left in the air
  r.w.Frame(2);
  ASSERT_FALSE(r.ghost->currentLadder);
  EXPECT_EQ(r.RunUntilJump(6), -1);
  EXPECT_EQ(r.ghost->index, 8);  // used up
  r.ladder->transform().SetPosition({0, 5, -1});
  r.w.Frame(1);
  ASSERT_TRUE(r.ghost->currentLadder);
  EXPECT_EQ(r.RunUntilJump(12), -1);  // not performed later
}

}  // namespace
}  // namespace rr::test
