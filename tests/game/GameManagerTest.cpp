/*
 * Checks how the game manager seeds its random streams, reads a seed from text and carries a run
 * from start to death. The stream and parser tests call static functions with no scene, SeedTest
 * builds bare managers over a temporary settings folder, and ManagerTest steps a whole PlayField
 * frame by frame. The manager's instance pointer, start state and stream states are static and
 * outlive a scene, so a test that builds a manager first clears the pointer, and the stream tests
 * set the start state themselves. Frame counts assume 1/60 second per frame.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>

#include "engine/net/Http.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"
#include "player/WindowsMovementController.h"
#include "tests/game/PlayField.h"

namespace rr {
namespace {

using testing::PlayField;

TEST(RandomStreams, StreamsAreIndependentAndResetToOneState) {
  // The start state must be set before ResetStreams, which copies it into the streams. Setting it
  // alone would leave them wherever an earlier test had left them.
  GameManager::startState = Random::StateFromSeed(1234);
  GameManager::ResetStreams();
  const Random::State start = GameManager::startState;
  // Since the streams begin at the same state, the first Chunk value is also the value the other
  // four names must give on their first draw.
  const float first = GameManager::RandomThread("Chunk");
  // Drawing one stream leaves the others where they were.
  for (int i = 0; i < 50; ++i) GameManager::RandomThread("Chunk");
  EXPECT_EQ(GameManager::RandomThread("Ladder"), first);
  EXPECT_EQ(GameManager::RandomThread("Coin"), first);
  EXPECT_EQ(GameManager::RandomThread("Low"), first);
  EXPECT_EQ(GameManager::RandomThread("Misc"), first);
  EXPECT_EQ(GameManager::startState, start);
  // The shared generator continues from the stream just used.
  Random::State after = GameManager::miscState;
  EXPECT_EQ(Random::GetState(), after);

  // Every other name, case included, is the misc stream.
  GameManager::ResetStreams();
  // A local copy of the start state predicts the misc stream. Each Value call advances s, and the
  // declarators run left to right, so a to d are the first four values in order.
  Random::State s = start;
  const float a = Random::Value(s), b = Random::Value(s), c = Random::Value(s), d = Random::Value(s);
  EXPECT_EQ(GameManager::RandomThread("Misc"), a);
  EXPECT_EQ(GameManager::RandomThread("misc"), b);
  EXPECT_EQ(GameManager::RandomThread(""), c);
  EXPECT_EQ(GameManager::RandomThread("chunk"), d);
  // The lower-case "chunk" drew from misc, so the real chunk stream must still be at its start.
  EXPECT_EQ(GameManager::chunkState, start);
}

// Blanks and line ends around the number and a leading sign are accepted, but the rest must be
// decimal digits to the end. The range is checked at both edges: 2147483647 passes and 2147483648
// gives nullopt instead of wrapping or clamping.
TEST(SeedAnswer, OnlyASigned32BitIntegerCounts) {
  struct Case {
    const char* body;
    std::optional<int32_t> want;
  };
  const Case cases[] = {
      {"42", 42},          {"42\n", 42},        {"  -7\r\n", -7},    {"+15", 15},
      {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"0", 0},
      {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"99999999999999", std::nullopt},
      {"", std::nullopt},  {"  ", std::nullopt}, {"-", std::nullopt}, {"4 2", std::nullopt},
      {"42abc", std::nullopt}, {"0x10", std::nullopt}, {"1.5", std::nullopt}, {"<html>", std::nullopt},
  };
  // The body is printed in quotes on failure so that blank and empty cases can be told apart.
  for (const Case& c : cases) EXPECT_EQ(GameManager::ParseSeed(c.body), c.want) << '"' << c.body << '"';
}

class SeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    // The process id keeps test processes that run side by side out of each other's settings.
    dir = std::filesystem::temp_directory_path() / ("rr_seed_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    settings = std::make_unique<Settings>(dir.string());
    // With an instance still set, the next manager would count as a second one and remove itself
    // without taking a seed.
    GameManager::instance = nullptr;
  }
  void TearDown() override {
    GameManager::instance = nullptr;
    std::filesystem::remove_all(dir);
  }
  // A manager whose request fails (no HTTP service), or that uses a fixed seed.
  GameManager* Make(Scene& scene, std::optional<int> fixed = std::nullopt) {
    // The fields below are assigned after AddComponent yet still decide the seed, because the
    // manager wakes when this scope closes on return. That is why callers can check the result
    // without running a frame.
    Scene::BuildScope b(scene);
    GameManager* gm = scene.CreateObject("GM")->AddComponent<GameManager>();
    gm->seedURL = "http://127.0.0.1:9/zumbar/GetSeed.php";
    if (fixed) {
      gm->useFixedSeed = true;
      gm->fixedSeed = *fixed;
    }
    return gm;
  }
  std::filesystem::path dir;
  std::unique_ptr<Settings> settings;
};

// With no HTTP service the request fails at once, so the manager is already seeded when Make
// returns. The three blocks cover a missing seed, which is written back as 0, a stored 42, which
// is kept, and a stored string, which is replaced by 0.
TEST_F(SeedTest, OfflineKeepsTheStoredSeedOrStartsFromZero) {
  Services svc;
  svc.settings = settings.get();
  {
    Scene scene(svc);
    GameManager* gm = Make(scene);
    EXPECT_TRUE(gm->seeded);
    EXPECT_EQ(settings->GetInt("seed"), 0);
    EXPECT_TRUE(settings->HasKey("seed"));
    EXPECT_EQ(GameManager::startState, Random::StateFromSeed(0));
  }
  // The scene that owned the manager is gone by now, so the static pointer must be dropped before
  // the next one is built.
  GameManager::instance = nullptr;
  settings->SetInt("seed", 42);
  {
    Scene scene(svc);
    Make(scene);
    EXPECT_EQ(settings->GetInt("seed"), 42);
    EXPECT_EQ(GameManager::startState, Random::StateFromSeed(42));
    EXPECT_EQ(GameManager::ladderState, GameManager::startState);
  }
  GameManager::instance = nullptr;
  {
    // A stored seed of the wrong type reads as missing.
    settings->SetString("seed", "abc");
    Scene scene(svc);
    Make(scene);
    EXPECT_EQ(settings->GetInt("seed"), 0);
    EXPECT_EQ(GameManager::startState, Random::StateFromSeed(0));
  }
}

TEST_F(SeedTest, BeforeTheAnswerTheStreamsDrawFromTheStoredSeed) {
  // Declared ahead of the scenes, so it outlives the managers that hold a request on it.
  HttpClient http;  // never polled: the answer stays out
  Services svc;
  svc.settings = settings.get();
  svc.http = &http;
  for (const std::optional<int> stored : {std::optional<int>(42), std::optional<int>()}) {
    GameManager::instance = nullptr;
    // Wiping the start state and the streams on each pass makes sure the states checked below come
    // from this manager and not from the pass before.
    GameManager::startState = {};
    GameManager::ResetStreams();
    if (stored) {
      settings->SetInt("seed", *stored);
    } else {
      settings->DeleteKey("seed");
    }
    Scene scene(svc);
    GameManager* gm = Make(scene);
    EXPECT_FALSE(gm->seeded);
    EXPECT_EQ(GameManager::startState, Random::StateFromSeed(stored.value_or(0)));
    EXPECT_EQ(GameManager::chunkState, GameManager::startState);
    // Two draws in a row must differ, which shows that the stream advances while the answer is
    // still out.
    EXPECT_NE(GameManager::RandomThread("Ladder"), GameManager::RandomThread("Ladder"));
    EXPECT_EQ(settings->HasKey("seed"), stored.has_value());  // stored only by the answer or its failure
  }
}

TEST_F(SeedTest, FixedSeedIsStoredAndASecondManagerRemovesItself) {
  Services svc;
  svc.settings = settings.get();
  Scene scene(svc);
  GameManager* gm = Make(scene, 99);
  EXPECT_EQ(settings->GetInt("seed"), 99);
  EXPECT_EQ(GameManager::startState, Random::StateFromSeed(99));
  // The second manager gives way to the first: its seed 5 must reach neither the settings nor the
  // start state.
  GameManager* second = Make(scene, 5);
  EXPECT_EQ(GameManager::instance, gm);
  EXPECT_EQ(settings->GetInt("seed"), 99);
  EXPECT_EQ(GameManager::startState, Random::StateFromSeed(99));
  // Removal takes effect during a frame. After this the second pointer must not be followed, and a
  // search by name or type has to give the first manager.
  scene.RunFrame(1.0f / 60);
  EXPECT_EQ(scene.Find("GM"), &gm->gameObject());
  EXPECT_EQ(scene.FindComponent<GameManager>(), gm);
  (void)second;
}

TEST(GameManagerSetup, FirstEnabledControllerOnThePlayerBecomesThePlayer) {
  Log::SetQuiet(true);
  GameManager::instance = nullptr;
  Scene scene;
  GameManager* gm;
  WindowsMovementController* keys;
  {
    Scene::BuildScope b(scene);
    GameObject* p = scene.CreateObject("Player");
    p->tag = "Player";
    // The disabled controller comes first on the object, so a lookup that ignored the enabled flag
    // would pick it over the keyboard one.
    p->AddComponent<MovementController>()->SetEnabled(false);
    keys = p->AddComponent<WindowsMovementController>();
    gm = scene.CreateObject("GM")->AddComponent<GameManager>();
    gm->useFixedSeed = true;
  }
  scene.RunFrame(1.0f / 60);
  EXPECT_EQ(gm->player.Get(), keys);
  GameManager::instance = nullptr;
}

class ManagerTest : public ::testing::Test {
 protected:
  PlayField w;
  // Starts a run and steps until the character has spawned. The cap of 120 frames, two seconds of
  // game time, turns a spawn that doesn't come into a failure instead of an endless loop.
  void StartAndSpawn() {
    w.gm->StartRun();
    for (int i = 0; i < 120 && !w.gm->inGame; ++i) w.Frames(1);
    ASSERT_TRUE(w.gm->inGame);
  }
};

TEST_F(ManagerTest, BetweenRunsTheFrameChangesNothing) {
  w.Frames(2);
  // The values are arbitrary markers. In a run comboSpeed is worked out anew from the combo, so a
  // 3 that survives ten frames shows that the run logic was skipped.
  w.gm->comboSpeed = 3;
  w.gm->score = 5;
  w.Frames(10);
  EXPECT_EQ(w.gm->comboSpeed, 3);
  EXPECT_EQ(w.gm->score, 5);
  EXPECT_EQ(w.gm->tutorialSpeed, 1);
}

TEST_F(ManagerTest, RunStartWarmsUpThenSpawnsOnTheFirstLadder) {
  w.Frames(2);
  w.gm->StartRun();
  EXPECT_EQ(w.gm->tutorialSpeed, 16);
  EXPECT_EQ(w.gm->tutorialTimer, 0.125f);
  EXPECT_TRUE(w.gm->inTut);
  EXPECT_FALSE(w.scroller->moved);
  EXPECT_TRUE(w.gen->needToSpawnPlayer);
  EXPECT_EQ(w.CountTrace("run"), 1);
  int frames = 0;
  while (!w.gm->inGame && frames < 120) {
    w.Frames(1);
    ++frames;
  }
  ASSERT_TRUE(w.gm->inGame);
  EXPECT_FALSE(w.gm->inTut);
  EXPECT_EQ(w.gm->tutorialSpeed, 0.8f);
  // The spawn frame goes on with the hint countdown and the run clock.
  EXPECT_FLOAT_EQ(w.gm->tutorialAnimTimer, 2 - 1.0f / 60);
  EXPECT_FLOAT_EQ(w.gm->timeInGame, 1.0f / 60);
  // The reference can be empty once its ladder is gone, so it is checked before use. The x values
  // are compared exactly because the character is placed on the ladder, not moved towards it.
  Ladder* first = w.gen->first.Get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(w.player->transform().position().x, first->transform().position().x);
}

TEST_F(ManagerTest, PaceRampsToExactlyOneOnceTheCameraHasMoved) {
  StartAndSpawn();
  // With the scroller off, the moved flag stays as the test sets it.
  w.scroller->SetEnabled(false);
  w.scroller->moved = true;
  w.gm->tutorialSpeed = 0.8f;
  // The pace gains 0.2 a second: from 0.8 it needs 60 frames to reach 1, and from 0 it needs 300.
  // Checking at 59 and 62, then at 299 and 302, leaves room for rounding, and the exact comparison
  // shows that the ramp stops at 1.
  w.Frames(59);
  EXPECT_LT(w.gm->tutorialSpeed, 1);
  w.Frames(3);
  EXPECT_EQ(w.gm->tutorialSpeed, 1);
  w.gm->tutorialSpeed = 0;
  w.Frames(299);
  EXPECT_LT(w.gm->tutorialSpeed, 1);
  w.Frames(3);
  EXPECT_EQ(w.gm->tutorialSpeed, 1);
  w.Frames(30);
  EXPECT_EQ(w.gm->tutorialSpeed, 1);
}

TEST_F(ManagerTest, WaitingAtATopFreezesTheWorldAndShowsTheHintLater) {
  StartAndSpawn();
  GameObject* hint;
  {
    Scene::BuildScope b(*w.scene);
    hint = w.scene->CreateObject("hint");
  }
  hint->SetActive(false);
  w.gm->tutorialAnim = hint;
  w.player->SetEnabled(false);  // hold the character still at the top
  w.player->atTop = true;
  w.scroller->SetEnabled(false);
  w.scroller->moved = false;
  w.Frames(1);
  EXPECT_EQ(w.gm->tutorialSpeed, 0);
  const float score = w.gm->score;
  // The hint waits 2 seconds, or 120 frames, counted from the spawn frame. About 62 have passed
  // after this step, so it is still hidden; the 70 that follow bring it to about 132.
  w.Frames(60);
  EXPECT_EQ(w.gm->score, score);
  EXPECT_FALSE(hint->activeSelf());
  w.Frames(70);
  EXPECT_TRUE(hint->activeSelf());
  w.scroller->moved = true;
  w.Frames(1);
  EXPECT_FALSE(hint->activeSelf());
}

TEST_F(ManagerTest, ScoreTextComboSpeedCoinsAndDifficulty) {
  StartAndSpawn();
  GameObject* ui;
  {
    Scene::BuildScope b(*w.scene);
    ui = w.scene->CreateObject("ui");
  }
  w.gm->gameScore = ui->AddComponent<Text>();
  w.gm->combo = ui->AddComponent<Text>();
  w.player->SetEnabled(false);
  // The fraction is cut off, not rounded, so 12.9 reads "12". A pace of 0 keeps this frame's gain
  // from lifting the score past 13 first.
  w.gm->score = 12.9f;
  w.gm->tutorialSpeed = 0;
  w.gm->diffSpeed = 0.4f;
  w.player->combo = 2;
  w.Frames(1);
  EXPECT_EQ(w.gm->gameScore->text, "12");
  EXPECT_EQ(w.gm->combo->text, "2");
  EXPECT_FLOAT_EQ(w.gm->comboSpeed, 1.2f);
  // A whole combo is shown without decimals and a broken one with them. Half a combo less lowers
  // the speed by 0.4, from 1.2 to 0.8.
  w.player->combo = 1.5f;
  w.Frames(1);
  EXPECT_EQ(w.gm->combo->text, "1.5");
  EXPECT_FLOAT_EQ(w.gm->comboSpeed, 0.8f);

  const float s = w.gm->score;
  // Sent by name, as other objects would send it. No frame runs in between, so the score rises by
  // exactly the coin's 10.
  w.scene->Find("GameManager")->Invoke("OnCoin", 10);
  EXPECT_EQ(w.gm->score, s + 10);
  EXPECT_EQ(w.gm->coins, 1);

  const float cap = w.player->maxCombo;
  // Two steps raise the combo cap by 2 and the speed from 0.4 to 0.8, and each leaves a trace
  // line.
  w.gm->IncreaseDiff();
  w.gm->IncreaseDiff();
  EXPECT_EQ(w.player->maxCombo, cap + 2);
  EXPECT_FLOAT_EQ(w.gm->diffSpeed, 0.8f);
  EXPECT_EQ(w.CountTrace("diff"), 2);
}

TEST_F(ManagerTest, DeathClearsTheWorldAndParksTheCharacterAboveTheView) {
  StartAndSpawn();
  w.Frames(200);
  GameObject* ghost;
  {
    Scene::BuildScope b(*w.scene);
    ghost = w.scene->CreateObject("ghost");
    // This object hangs under none of the generators, so clearing their children would miss it;
    // the tag is what marks it for removal.
    ghost->tag = "Follow";
    w.scene->CreateObject("line", &w.background->gameObject());
  }
  // Unlike the plain pointer, a Ref turns false once its object is destroyed, so it can be tested
  // after the clearing.
  Ref<GameObject> ghostRef = ghost;
  // Make sure there is a coin to clear.
  ASSERT_NE(w.gen->first.Get(), nullptr);
  w.coins->SetCoinChunk(ChunkGrid(5, std::vector<int>(7, 7)));
  w.coins->followRisk = 1;
  w.coins->SetCoinChunk(ChunkGrid(5, std::vector<int>(7, 7)));
  w.coins->SpawnCoin(0, 0, *w.gen->first.Get(), 7);
  // Without children here, the zero counts after death would prove nothing. The values set below
  // are likewise away from their reset state.
  ASSERT_GT(w.gen->gameObject().childCount(), 0);
  ASSERT_GT(w.coins->gameObject().childCount(), 0);
  w.logger->index = 3;
  w.gm->diffSpeed = 0.6f;
  w.player->combo = 3;

  w.scene->Find("GameManager")->Invoke("OnPlayerDeath");
  EXPECT_FALSE(w.gm->inGame);
  EXPECT_EQ(w.player->combo, 1);
  EXPECT_EQ(w.gm->diffSpeed, 0);
  EXPECT_EQ(w.gm->comboSpeed, 0);
  EXPECT_EQ(w.logger->index, 0);
  // The view reaches orthographicSize above the camera's centre. A camera at y 1 with size 5 has
  // its top at 6, which parks the character at 11.
  const float top = w.camera->transform().position().y + w.camera->orthographicSize;
  EXPECT_EQ(w.player->transform().position(), glm::vec3(0, top + 5, 0));
  EXPECT_EQ(w.CountTrace("death"), 1);
  // The resets above hold as soon as the message returns, but destroyed objects leave their
  // parents during the next frame.
  w.Frames(1);
  EXPECT_EQ(w.gen->gameObject().childCount(), 0);
  EXPECT_EQ(w.coins->gameObject().childCount(), 0);
  EXPECT_EQ(w.background->gameObject().childCount(), 0);
  EXPECT_FALSE(ghostRef);
  EXPECT_EQ(w.gm->comboSpeed, 0);  // stays 0 in the menus
}

}  // namespace
}  // namespace rr
