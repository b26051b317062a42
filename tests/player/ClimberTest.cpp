// The 3D climber and its bricks: touch timing, the drag up, rung locking, the
// aim of the brick waves, and a run of the real scene that a brick ends.
#include <gtest/gtest.h>

#include "engine/core/Random.h"
#include "player/Brick.h"
#include "player/BrickGenerator.h"
#include "player/PlayerController.h"
#include "scenes/Scenes.h"
#include "tests/player/ClimbStage.h"

namespace rr::test {
namespace {

struct OpenPC : PlayerController {
  using PlayerController::atTop;
  using PlayerController::currentLadder;
  using PlayerController::isJumping;
  using PlayerController::potentialPos;
  using PlayerController::vel;
};

struct PlayerControllerStage : ClimbStage {
  OpenPC* pc = nullptr;

  // A climber at pos holding `ladder`, the run going.
  OpenPC* AddClimber(glm::vec3 pos, Ladder* ladder) {
    {
      Scene::BuildScope b(*scene);
      GameObject* o = scene->CreateObject("Player");
      o->tag = "Player";
      o->layer = 11;
      o->AddComponent<RigidBody>();
      o->AddComponent<BoxCollider>()->size = {0.45f, 1.1f, 0.3f};
      pc = o->AddComponent<OpenPC>();
      pc->moveSpeed = 0;
      pc->gravity = 0;
    }
    gm->inGame = true;
    Frame();  // the run's first frame starts a life above the view
    pc->transform().SetPosition(pos);
    pc->gameObject().GetComponent<RigidBody>()->MovePosition(pos);  // over the first frame's move
    pc->potentialPos = pos;
    pc->currentLadder = ladder;
    pc->isJumping = false;
    return pc;
  }
};

// Five rungs' worth of plain segments with their end tags, root at y 3.
std::vector<std::string> Segments(int n) {
  std::vector<std::string> tags(static_cast<size_t>(n));
  tags.front() = "Top";
  tags.back() = "Bot";
  return tags;
}

TEST(Climber, ATouchMustBeHeldFourFramesAfterItBeganBeforeALeanJump) {
  PlayerControllerStage w;
  Ladder* l = w.AddLadder(0, 3, Segments(12));
  OpenPC* pc = w.AddClimber({0, 0, PlayerController::CLIMBER_Z}, l);
  w.Frame();
  ASSERT_FALSE(pc->isJumping);
  w.input.TouchDown(0, {10, 400});  // left half
  w.Frame();
  EXPECT_EQ(pc->touchDelay(), 3);  // the frame it began only sets the counter
  for (int i = 0; i < 3; ++i) {
    w.Frame();
    EXPECT_FALSE(pc->isJumping) << "frame " << i + 1 << " after the touch began";
  }
  w.Frame();
  EXPECT_TRUE(pc->isJumping);
  EXPECT_LT(pc->vel.x, 0);  // to the left
}

TEST(Climber, ADragUpJumpsOnlyFromTheTop) {
  for (const bool top : {false, true}) {
    PlayerControllerStage w;
    Ladder* l = w.AddLadder(0, 3, Segments(8));
    // Rung 1 sits in the "Top" segment; rung 4 is in the middle.
    const float y = 3 + PlayerController::RUNG_OFFSET - PlayerController::RUNG_SPACING * (top ? 1 : 4);
    OpenPC* pc = w.AddClimber({0, y, PlayerController::CLIMBER_Z}, l);
    w.Frame();
    ASSERT_EQ(pc->top(), top);
    w.input.TouchDown(0, {300, 400});
    w.Frame(4);  // began, then the counter runs down to 0
    ASSERT_FALSE(pc->isJumping);
    w.input.TouchMove(0, {300, 412});
    w.Frame();
    EXPECT_EQ(pc->isJumping, top) << (top ? "at the top" : "away from the top");
    if (top) {
      EXPECT_EQ(pc->vel, pc->topJumpVel);
    }
  }
}

TEST(Climber, LockToRungKeepsToTheUsableRungs) {
  PlayerControllerStage w;
  const int height = 5;
  Ladder* l = w.AddLadder(0, 0, Segments(height));
  OpenPC* pc = w.AddClimber({0, 0, PlayerController::CLIMBER_Z}, l);
  struct Case {
    float y;
    float rung;
    bool atTop, atBot;
  };
  const Case cases[] = {
      {10, 1, true, false},   // far above: rung 1, never rung 0
      {0.43f, 1, true, false},
      {-0.145f, 1, true, false},
      {-0.72f, 2, false, false},
      {-1.86f, 4, false, true},
      {-10, 4, false, true},  // far below: rung height - 1, never rung height
  };
  for (const Case& c : cases) {
    pc->transform().SetPosition({0.5f, c.y, PlayerController::CLIMBER_Z});
    pc->potentialPos = pc->transform().position();
    const float k = pc->LockToRung();
    EXPECT_EQ(k, c.rung) << "from y " << c.y;
    EXPECT_NEAR(pc->potentialPos.y, PlayerController::RUNG_OFFSET - PlayerController::RUNG_SPACING * c.rung, 1e-5f);
    EXPECT_NEAR(pc->potentialPos.x, 0.45f, 1e-5f);  // a tenth of the way to the ladder
    EXPECT_EQ(pc->top(), c.atTop) << "from y " << c.y;
    EXPECT_EQ(pc->bottom(), c.atBot) << "from y " << c.y;
  }
}

TEST(Bricks, WavesAimAtTheClimbersColumn) {
  Scene scene;
  GameObject* o = scene.CreateObject("Bricks");
  auto* gen = o->AddComponent<BrickGenerator>();
  gen->Reset();
  EXPECT_FLOAT_EQ(gen->ColumnChance(2, 2.0f), 0.3f);
  EXPECT_FLOAT_EQ(gen->ColumnChance(-1, 2.0f), 0.3f - 0.25f);
  EXPECT_FLOAT_EQ(gen->ColumnChance(-3, 3.0f), 0.3f - 1.0f);
  gen->columnSpacing = 1.25f;  // the game's columns
  EXPECT_FLOAT_EQ(gen->ColumnChance(2, 2.5f), 0.3f);
  EXPECT_FLOAT_EQ(gen->ColumnChance(-2, 0.5f), 0.3f - 0.25f);
}

TEST(Bricks, AHeadlessRunOfTheSceneEndsByABrick) {
  TestScene t(TestSceneOptions().WithTrace().WithFreshSettings(TestScene::TempFolder("rr-climber3d-run")));
  SceneOptions options;
  options.seed = 5;
  options.autostart = true;
  ASSERT_TRUE(BuildScene("climber3d", *t.scene, options));
  GameObject* player = t.scene->FindWithTag("Player");
  ASSERT_NE(player, nullptr);
  auto* pc = player->GetComponent<PlayerController>();
  auto* gen = t.scene->Find("BrickGenerator")->GetComponent<BrickGenerator>();
  ASSERT_TRUE(pc && gen && gen->brick);
  int frame = 0;
  for (; frame < 1200 && !(GameManager::instance && GameManager::instance->inGame && pc->ladder() && !pc->jumping());
       ++frame)
    t.Frame();
  ASSERT_TRUE(pc->ladder()) << "the climber never caught a ladder";
  for (int i = 0; i < 90 && pc->ladder() && !pc->jumping(); ++i) t.Frame();  // a run worth a score
  ASSERT_TRUE(pc->ladder() && !pc->jumping());
  // A brick straight above the climber, as a wave would drop it.
  const glm::vec3 at = pc->transform().position();
  t.scene->Clone(gen->brick, at + glm::vec3(0, 2, -0.04f), glm::quat(1, 0, 0, 0), &gen->gameObject());
  for (int i = 0; i < 120 && GameManager::instance->inGame; ++i) t.Frame();
  EXPECT_FALSE(GameManager::instance->inGame);
  EXPECT_TRUE(pc->dead());
  bool died = false;
  for (const std::string& l : t.trace.lines()) died = died || l.find("\"ev\":\"death\"") != std::string::npos;
  EXPECT_TRUE(died);
  // The run's best is the 3D climber's own; the classic world's stays as it was.
  EXPECT_GT(t.settings->GetInt("highScore3d"), 0);
  EXPECT_EQ(t.settings->GetInt("highScore"), 0);
  EXPECT_TRUE(t.scene->FindAllWithTag("Brick").empty());  // it broke on the climber
  ASSERT_NE(t.scene->Find("BrickBreak"), nullptr);
  // The break's chips fly, and the effect goes once the last of them is gone.
  for (int i = 0; i < 120 && t.scene->Find("BrickBreak"); ++i) t.Frame();
  EXPECT_EQ(t.scene->Find("BrickBreak"), nullptr);
  EXPECT_EQ(t.scene->Find("BrickChip"), nullptr);
  t.scene.reset();
  GameManager::instance = nullptr;
}

}  // namespace
}  // namespace rr::test
