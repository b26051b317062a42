// The leaderboard client in a headless scene with real stored settings and a
// real HTTP client, against the real score server process on loopback (and a
// canned server for answers the real one never gives).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/InputRecorder.h"
#include "engine/net/Http.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"
#include "online/Leaderboard.h"
#include "tests/online/StubServer.h"
#include "tests/server/Harness.h"
#include "tests/support/TestScene.h"

namespace rr {
namespace {

namespace fs = std::filesystem;
using test::kKey;

class LogCapture {
 public:
  LogCapture() {
    Log::SetQuiet(true);
    Log::SetSink([this](LogLevel, std::string_view m) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(m);
    });
  }
  ~LogCapture() { Log::SetSink(nullptr); }
  bool Has(std::string_view line) {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
      if (l == line) return true;
    }
    return false;
  }
  bool Contains(std::string_view part) {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TemplateRef RowTemplate() {
  return std::make_shared<Template>(Template{"row", [](GameObject& o) {
                                               o.AddComponent<Text>();
                                               GameObject* score = o.scene().CreateObject("score", &o);
                                               score->AddComponent<Text>();
                                             }});
}

// One launch of the game: a scene holding the leaderboard, on a data folder
// that outlives it.
class Launch : public test::TestScene {
 public:
  Launch(const std::string& dataFolder, const std::string& base, HttpOptions options = {})
      : TestScene(test::TestSceneOptions().WithoutPhysics().WithHttp(options).WithSettings(dataFolder)) {
    settings->Load();
    app.version = "1.2.3";
    Scene::BuildScope b(*scene);
    content = scene->CreateObject("content");
    GameObject* versionText = scene->CreateObject("version");
    lb = scene->CreateObject("leaderboard")->AddComponent<Leaderboard>();
    lb->serverUrl = base;
    lb->key = kKey;
    lb->template_ = RowTemplate();
    lb->content = content;
    lb->version = versionText->AddComponent<Text>();
  }

  // Runs frames until the named routine has ended.
  void Finish(const char* routine) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      http->Poll();
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (scene->IsRoutineRunning(*lb, routine) && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(scene->IsRoutineRunning(*lb, routine)) << routine << " did not end";
    Frame();  // removals take effect
  }
  void Post() {
    lb->AddScore();
    Finish("AddScoreRoutine");
  }
  void List() {
    lb->GetScores();
    Finish("GetScoresRoutine");
  }

  struct Row {
    float y;
    std::string text, score;
  };
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (GameObject* r : content->children()) {
      const glm::vec3 p = r->transform().localPosition();
      EXPECT_EQ(p.x, 0);
      EXPECT_EQ(p.z, 0);
      rows.push_back({p.y, r->GetComponent<Text>()->text, r->GetChild(0)->GetComponent<Text>()->text});
    }
    return rows;
  }

  GameObject* content = nullptr;
  Leaderboard* lb = nullptr;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LeaderboardTest : public ::testing::Test {
 protected:
  void SetUp() override { data = test::TempDir(); }
  void TearDown() override { fs::remove_all(data); }
  void StartServer(const std::vector<std::string>& extra = {}) {
    // Lists rebuilt at once, so a post shows in the very next list.
    std::vector<std::string> args = {"--rate-limit", "0", "--list-refresh", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    server.Start(test::FreshStore("scores"), args);
  }
  // A player who has played before and holds an id, as stored settings say.
  bool SaveReturningPlayer(int id) {
    Settings s(data);
    s.SetInt("id", id);
    s.SetInt("firstTimePlayed", 2);
    return s.Save();
  }

  LogCapture log;
  std::string data;
  test::ServerProcess server;
};

TEST_F(LeaderboardTest, FirstContactOfflineThenOnlineThenLaterPosts) {
  StartServer();
  {
    // Offline: nothing is stored, not even a settings file.
    Launch offline(data, test::ClosedBase());
    offline.Finish("AddScoreRoutine");
    EXPECT_TRUE(log.Has("not connected"));
    EXPECT_FALSE(fs::exists(offline.settings->FilePath()));
    EXPECT_EQ(offline.lb->id, -1);
  }

  int32_t id = 0;
  std::string token;
  {
    // The next launch reaches the server: a first contact with an empty name, score 0 and id -1.
    Launch first(data, server.Base());
    EXPECT_EQ(first.lb->addURL, server.Base() + "/zumbar/AddScore.php");
    EXPECT_EQ(first.lb->getURL, server.Base() + "/zumbar/GetScores.php");
    first.Finish("AddScoreRoutine");
    test::Client admin(server.Base());
    const std::string list = admin.Scores();
    Settings stored(data);
    ASSERT_TRUE(stored.Load());
    id = stored.GetInt("id");
    EXPECT_GT(id, 0);
    EXPECT_EQ(first.lb->id, id);
    EXPECT_EQ(list, ",0," + std::to_string(id) + ";");
    EXPECT_EQ(stored.GetInt("firstTimePlayed"), 2);
    EXPECT_EQ(stored.GetInt("highScore"), 0);
    EXPECT_TRUE(stored.HasKey("highScore"));
    EXPECT_EQ(stored.GetString("name"), "none");
    token = stored.GetString("token");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(first.app.version, first.lb->version->text);
  }
  {
    // A later launch and a beaten high score post with the token: the same player is updated.
    Launch later(data, server.Base());
    later.Finish("AddScoreRoutine");
    EXPECT_EQ(later.lb->id, id);
    later.settings->SetInt("highScore", 50);
    later.settings->SetString("name", "ann");
    later.Post();
    EXPECT_EQ(test::Client(server.Base()).Scores(), "ann,50," + std::to_string(id) + ";");
    Settings stored(data);
    stored.Load();
    EXPECT_EQ(stored.GetInt("id"), id);
    EXPECT_EQ(stored.GetInt("highScore"), 50);
    EXPECT_EQ(stored.GetString("name"), "ann");
    EXPECT_EQ(stored.GetString("token"), token);
  }
  EXPECT_FALSE(log.Contains(token));
}

TEST_F(LeaderboardTest, ResetNeededForAnUnknownIdBringsANewIdAndToken) {
  StartServer();
  {
    Settings s(data);
    s.SetInt("id", 123456);
    s.SetInt("firstTimePlayed", 2);
    s.SetInt("highScore", 70);
    s.SetString("name", "zed");
    s.SetString("token", std::string(32, 'a'));
    ASSERT_TRUE(s.Save());
  }
  Launch game(data, server.Base());
  EXPECT_EQ(game.lb->id, 123456);  // loaded when the component was created
  game.Finish("AddScoreRoutine");
  Settings stored(data);
  stored.Load();
  const int32_t fresh = stored.GetInt("id");
  EXPECT_GT(fresh, 0);
  EXPECT_NE(fresh, 123456);
  EXPECT_EQ(game.lb->id, fresh);
  EXPECT_EQ(stored.GetInt("highScore"), 0);
  EXPECT_EQ(stored.GetString("name"), "zed");
  const std::string token = stored.GetString("token");
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, std::string(32, 'a'));
  EXPECT_TRUE(log.Contains("reset needed"));
  EXPECT_FALSE(log.Contains(token));

  // The new token is accepted: the next post updates that player. The 70 that came
  // with the unknown id was not kept: a post that proves no player stores no score.
  log.Clear();
  game.settings->SetInt("highScore", 5);
  game.Post();
  EXPECT_FALSE(log.Contains("reset needed"));
  EXPECT_EQ(test::Client(server.Base()).Scores(), "zed,5," + std::to_string(fresh) + ";");
  stored.Load();
  EXPECT_EQ(stored.GetInt("id"), fresh);
  EXPECT_EQ(stored.GetString("token"), token);
}

TEST_F(LeaderboardTest, ListShowsRowsInOrderWithTheOwnRowHighlighted) {
  StartServer();
  test::Client other(server.Base());
  ASSERT_EQ(other.AddScore("a", "50", -1).status, 200);
  ASSERT_EQ(other.AddScore("b", "10", -1).status, 200);
  Launch game(data, server.Base());
  game.Finish("AddScoreRoutine");
  game.settings->SetString("name", "me");
  game.settings->SetInt("highScore", 30);
  game.Post();

  game.List();
  game.List();  // the second answer replaces the first rows
  const auto rows = game.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].y, 600);
  EXPECT_EQ(rows[0].text, "1\t\t\ta");
  EXPECT_EQ(rows[0].score, "50");
  EXPECT_EQ(rows[1].y, 500);
  EXPECT_EQ(rows[1].text, "<color=#ff206e>2\t\t\tme</color>");
  EXPECT_EQ(rows[1].score, "<color=#ff206e>30</color>");
  EXPECT_EQ(rows[2].y, 400);
  EXPECT_EQ(rows[2].text, "3\t\t\tb");
  EXPECT_EQ(rows[2].score, "10");

  // A replayed run that reached the listed best marks it; a lower one does not.
  for (auto [best, marked] : {std::pair{29, false}, std::pair{30, true}}) {
    game.settings->SetInt("verifiedBest", best);
    game.List();
    EXPECT_EQ(game.Rows()[1].score, Str(marked ? Leaderboard::kVerifiedMark : "", "<color=#ff206e>30</color>"));
  }
}

TEST_F(LeaderboardTest, ServerTextIsPlainAndShortRowsAreSkipped) {
  ASSERT_TRUE(SaveReturningPlayer(4));
  test::StubServer stub;
  stub.Answer(200, "1\nbest 0\n");
  Launch game(data, stub.Base());
  game.Finish("AddScoreRoutine");

  stub.Answer(200,
              "<color=#00ff00>green</color>,5<color=#000000>,7;short;a,b;"
              "</color><color=#000000>x\n,9,4,extra;;tail,1,4");
  game.List();
  const auto rows = game.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].y, 600);
  EXPECT_EQ(rows[0].text, "1\t\t\t\u2039color=#00ff00>green\u2039/color>");
  EXPECT_EQ(rows[0].score, "5\u2039color=#000000>");
  EXPECT_EQ(rows[1].y, 500);
  EXPECT_EQ(rows[1].text, "<color=#ff206e>2\t\t\t\u2039/color>\u2039color=#000000>x </color>");
  EXPECT_EQ(rows[1].score, "<color=#ff206e>9</color>");

  // An empty answer, or one without any separator, empties the list.
  for (const char* answer : {"", "a,1,4"}) {
    game.List();
    ASSERT_EQ(game.Rows().size(), 2u);
    stub.Answer(200, answer);
    game.List();
    EXPECT_TRUE(game.Rows().empty()) << '"' << answer << '"';
    stub.Answer(200, "a,1,2;b,2,3;");
  }
}

// The board's fourth field, a player's best replayed score, marks the rows it
// reached: other players' too. A server without a board gets the list request.
TEST_F(LeaderboardTest, VerifiedScoresOnTheBoardCarryAMark) {
  ASSERT_TRUE(SaveReturningPlayer(4));
  test::StubServer stub;
  stub.Answer(200, "1\nbest 0\n");
  Launch game(data, stub.Base());
  game.Finish("AddScoreRoutine");
  stub.Answer(200, "a,50,3,50;me,30,4,0;b,10,5,9;c,8,6,x;d,0,7,0;e,7,8,70;");
  game.List();
  const auto rows = game.Rows();
  ASSERT_EQ(rows.size(), 6u);
  const std::string v = Leaderboard::kVerifiedMark;
  EXPECT_EQ(rows[0].score, v + "50");
  EXPECT_EQ(rows[1].score, "<color=#ff206e>30</color>");
  EXPECT_EQ(rows[2].score, "10");  // replayed below the listed score
  EXPECT_EQ(rows[3].score, "8");   // not a number
  EXPECT_EQ(rows[4].score, "0");   // nothing replayed
  EXPECT_EQ(rows[5].score, v + "7");

  StartServer();
  test::Client other(server.Base());
  ASSERT_EQ(other.AddScore("a", "50", -1).status, 200);
  game.lb->boardURL = server.Base() + "/v1/none";  // 404: the list request instead
  game.lb->getURL = server.Base() + "/zumbar/GetScores.php";
  game.List();
  ASSERT_EQ(game.Rows().size(), 1u);
  EXPECT_EQ(game.Rows()[0].score, "50");
}

// What the server says of a posted run shows on the game-over screen; a server
// that replays another simulation asks for an update.
TEST_F(LeaderboardTest, TheRunsVerdictIsShown) {
  {
    Settings s(data);
    s.SetInt("id", 4);
    s.SetInt("firstTimePlayed", 2);
    s.SetString("token", "t0k3n");
    s.SetInt("highScore", 12);
    ASSERT_TRUE(s.Save());
  }
  test::StubServer stub;
  stub.Answer(200, "4\nbest 12\n");
  Launch game(data, stub.Base());
  game.Finish("AddScoreRoutine");
  InputRecorder rec;
  rec.frameCount = &game.scene->time.frameCount;
  rec.Key(true, "Enter");
  game.input.recorder = &rec;
  Text* shown = game.scene->CreateObject("status")->AddComponent<Text>();
  game.lb->runStatus = shown;
  struct Case {
    int status;
    std::string body, headers;
    const char* verdict;
    const char* text;
  } cases[] = {
      {200, "verified 9\nbest 9\n", "", "verified", "RUN VERIFIED"},
      {200, "verified 12\nbest 12\n", "", "verified", "BEST VERIFIED"},
      {409, "score does not match its run\n", "", "refused", "RUN NOT VERIFIED"},
      {409, "simulation version 1 is not replayed here (this server replays 99)\n", "X-Simulation-Version: 99\r\n",
       "outdated", Leaderboard::kOutdated},
      {503, "server busy\n", "", "", ""},
  };
  for (const Case& c : cases) {
    stub.Answer(c.status, c.body, c.headers);
    game.lb->PostRun(9, 5, 0, -1);
    game.Finish("PostRunRoutine");
    EXPECT_EQ(game.lb->runVerdict, c.verdict) << c.body;
    EXPECT_EQ(shown->text, c.text) << c.body;
  }
}

// A hostile answer goes to the log on one line, its control characters spelled
// out: no terminal escapes, no forged "[error]" line in the log file.
TEST_F(LeaderboardTest, ServerAnswersAreLoggedWithControlCharactersEscaped) {
  ASSERT_TRUE(SaveReturningPlayer(4));
  const fs::path logFile = fs::path(data) / "client.log";
  Log::SetFile(logFile.string());
  test::StubServer stub;
  stub.Answer(200, "4\n\x1b[2J\x1b]0;owned\x07[error] forged\r\nbest 0\tok \xc2\x9b""31m caf\xc3\xa9\x7f");
  {
    Launch game(data, stub.Base());
    game.Finish("AddScoreRoutine");
  }
  Log::SetFile("");
  EXPECT_TRUE(log.Has("4\\n\\x1b[2J\\x1b]0;owned\\x07[error] forged\\r\\nbest 0\\tok \\u009b31m caf\xc3\xa9\\x7f"));
  const std::string written = ReadFile(logFile);
  EXPECT_EQ(written.find('\x1b'), std::string::npos);
  EXPECT_EQ(written.find('\r'), std::string::npos);
  EXPECT_EQ(written.find("\n[error]"), std::string::npos) << written;
  EXPECT_NE(written.find("caf\xc3\xa9"), std::string::npos) << "UTF-8 text stays readable";
}

// Names and scores of any length share one row: the name is shortened to what
// is left beside the score, in characters of the font's widest letter.
TEST_F(LeaderboardTest, LongNamesAndHugeScoresKeepToTheirColumns) {
  test::StubServer stub;
  stub.Answer(200, "1\nbest 0\n");
  Launch game(data, stub.Base());
  game.Finish("AddScoreRoutine");
  game.lb->rowWidth = 150;  // (150 - 30) / 6: 20 columns for name, gap and score
  game.lb->nameColumn = 30;
  game.lb->widestGlyph = 6;
  stub.Answer(200, "ABCDEFGHIJKLMNOPQRSTUVWXYZ,12,7;Kim,123456789012345678901234567890,8;Zo\xc3\xab,5,9;");
  game.List();
  const auto rows = game.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "1\t\t\tABCDEFGHIJKLMNOP..");  // 17 letters' room beside "12"
  EXPECT_EQ(rows[0].score, "12");
  EXPECT_EQ(rows[1].score, "12345678901234..");  // the score leaves room for a short name
  EXPECT_EQ(rows[1].text, "2\t\t\tKim");  // three letters still fit
  EXPECT_EQ(rows[2].text, "3\t\t\tZo\xc3\xab");  // short names and UTF-8 stay whole
}

// Offline with no list yet, the screen says so and shows the stored best.
TEST_F(LeaderboardTest, OfflineTheScreenSaysSoAndShowsTheLocalBest) {
  {
    Settings s(data);
    s.SetInt("highScore", 321);
    ASSERT_TRUE(s.Save());
  }
  Launch game(data, test::ClosedBase());
  Text* status = nullptr;
  {
    Scene::BuildScope b(*game.scene);
    status = game.scene->CreateObject("status")->AddComponent<Text>();
  }
  game.lb->status = status;
  game.Finish("AddScoreRoutine");
  game.List();
  EXPECT_TRUE(game.Rows().empty());
  EXPECT_NE(status->text.find("OFFLINE"), std::string::npos) << status->text;
  EXPECT_NE(status->text.find("321"), std::string::npos) << status->text;
}

// Where a best stands on a list answer: the own row when it holds the best,
// else after everyone with as much; unknown below a full list.
TEST(BoardPlace, RankAndGapFromAList) {
  struct Case {
    const char* list;
    long long best;
    int rank;
    long long gap;
    int aboveRank;
    const char* aboveName;
  };
  const Case cases[] = {
      {"a,50,1;me,30,4;b,10,2;", 30, 2, 20, 1, "a"},    // own row listed
      {"me,70,4;a,50,1;", 70, 1, -1, 0, ""},            // first
      {"a,50,1;me,30,4;b,10,2;", 60, 1, -1, 0, ""},     // a new best the list has not seen yet
      {"a,50,1;b,30,2;me,20,4;", 30, 3, 0, 2, "b"},     // a tie: who got there first stays above
      {"a,50,1;b,50,2;", 50, 3, 0, 2, "b"},             // never posted (another id)
      {"me,90,4;a,50,1;", 60, 1, -1, 0, ""},            // the board knows a higher best
      {"", 5, 1, -1, 0, ""},                            // an empty board
      {"a,x,1;b,10,2;", 20, 2, -1, 1, "a"},             // a score that is no number: above, no gap
      {"a,50,1;short;b,40,2;", 45, 2, 5, 1, "a"},       // a short piece is no row
      {"a,50,1;b,40,2;c,30,3;", 10, 0, 20, 3, "c"},     // below a full list of 3: not known
      {"a,50,1;b,40,2;me,35,4;", 10, 3, 5, 2, "b"},     // a full list holding a higher own best
      {"a,50,1;b,30,2;me,20,4;", 25, 3, 5, 2, "b"},     // a full list with an older own best
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(c.list, " best ", c.best));
    const Leaderboard::Place p = Leaderboard::PlaceOnBoard(c.list, "4", c.best, 3);
    EXPECT_EQ(p.rank, c.rank);
    EXPECT_EQ(p.gap, c.gap);
    EXPECT_EQ(p.aboveRank, c.aboveRank);
    EXPECT_EQ(p.aboveName, c.aboveName);
  }
}

// Game over online: the rank and the gap from the server's own list; offline
// or on a failed answer, neither is shown.
TEST_F(LeaderboardTest, GameOverShowsTheRankAndTheGapOnlyOnline) {
  StartServer();
  test::Client other(server.Base());
  ASSERT_EQ(other.AddScore("ann", "50", -1).status, 200);
  ASSERT_EQ(other.AddScore("bo", "10", -1).status, 200);
  auto texts = [](Launch& game) {
    Scene::BuildScope b(*game.scene);
    game.lb->place = game.scene->CreateObject("place")->AddComponent<Text>();
    game.lb->gap = game.scene->CreateObject("gap")->AddComponent<Text>();
  };
  {
    Launch game(data, server.Base());
    texts(game);
    game.Finish("AddScoreRoutine");
    game.settings->SetString("name", "me");
    game.settings->SetInt("highScore", 30);
    game.Post();
    const std::pair<long long, std::pair<const char*, const char*>> shown[] = {
        {30, {"RANK #2", "20 BEHIND #1 ann"}},
        {50, {"RANK #2", "TIED WITH #1 ann"}},  // beaten, not posted yet
        {51, {"RANK #1", "TOP OF THE BOARD"}},
    };
    for (const auto& [best, want] : shown) {
      game.lb->ShowPlace(best);
      game.Finish("ShowPlaceRoutine");
      EXPECT_EQ(game.lb->place->text, want.first) << best;
      EXPECT_EQ(game.lb->gap->text, want.second) << best;
    }
    game.lb->HidePlace();
    EXPECT_EQ(game.lb->place->text + game.lb->gap->text, "");
  }
  test::StubServer stub;
  for (const std::string& base : {test::ClosedBase(), stub.Base()}) {
    stub.Answer(500, "ann,50,1;");
    Launch game(data, base);
    texts(game);
    game.lb->place->text = "RANK #9";  // an earlier game over's
    game.lb->ShowPlace(30);
    game.Finish("ShowPlaceRoutine");
    EXPECT_EQ(game.lb->place->text, "") << base;
    EXPECT_EQ(game.lb->gap->text, "") << base;
  }
}

TEST_F(LeaderboardTest, FailedRequestsLeaveTheListAndTheStoredSettings) {
  test::StubServer stub;
  {
    // A fresh installation whose first answer carries no id stores nothing.
    stub.Answer(200, "<html>maintenance</html>\n");
    Launch fresh(data, stub.Base());
    fresh.Finish("AddScoreRoutine");
    EXPECT_FALSE(fs::exists(fresh.settings->FilePath()));
    EXPECT_EQ(fresh.lb->id, -1);
  }
  {
    Settings s(data);
    s.SetInt("id", 2);
    s.SetInt("firstTimePlayed", 2);
    s.SetInt("highScore", 40);
    s.SetString("name", "cat");
    s.SetString("token", std::string(32, 'c'));
    ASSERT_TRUE(s.Save());
  }
  stub.Answer(200, "2\nbest 40\n");
  Launch game(data, stub.Base());
  game.Finish("AddScoreRoutine");
  stub.Answer(200, "a,1,2;b,2,3;");
  game.List();
  ASSERT_EQ(game.Rows().size(), 2u);
  const std::string before = ReadFile(game.settings->FilePath());

  struct Case {
    const char* what;
    std::string base;
  };
  stub.Answer(500, "7\nreset needed\n");
  const Case cases[] = {
      {"HTTP 500", stub.Base()},
      {"refused", test::ClosedBase()},
      {"plain http to another host", "http://192.0.2.1:8080"},
  };
  for (const Case& c : cases) {
    log.Clear();
    game.lb->getURL = c.base + "/zumbar/GetScores.php";
    game.lb->addURL = c.base + "/zumbar/AddScore.php";
    game.Post();
    game.List();
    EXPECT_TRUE(log.Has("not connected")) << c.what;
    EXPECT_EQ(game.lb->id, 2) << c.what;
    EXPECT_EQ(game.settings->GetInt("highScore"), 40) << c.what;
    EXPECT_EQ(ReadFile(game.settings->FilePath()), before) << c.what;
    const auto rows = game.Rows();
    ASSERT_EQ(rows.size(), 2u) << c.what;
    EXPECT_EQ(rows[0].text, "<color=#ff206e>1\t\t\ta</color>") << c.what;
  }
}

TEST_F(LeaderboardTest, HttpsOnlyWithATrustedCertificate) {
  std::string cert, key;
  test::MakeCertificate(data, cert, key);
  StartServer({"--tls-cert", cert, "--tls-key", key});
  const std::string base = server.Base();
  ASSERT_EQ(base.rfind("https://", 0), 0u) << base;
  {
    Launch untrusted(data, base);
    untrusted.Finish("AddScoreRoutine");
    EXPECT_TRUE(log.Has("not connected"));
    EXPECT_EQ(untrusted.lb->id, -1);
  }
  HttpOptions trusted;
  trusted.caFile = cert;
  Launch game(data, base, trusted);
  game.Finish("AddScoreRoutine");
  EXPECT_GT(game.lb->id, 0);
  EXPECT_EQ(game.settings->GetString("name"), "none");
}

}  // namespace
}  // namespace rr
