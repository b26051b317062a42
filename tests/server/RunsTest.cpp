// Runs the server replays itself: a run played with scripted input (in a window
// when Xvfb is there), posted with its inputs and checked against the replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/input/RunRecord.h"
#include "tests/server/Harness.h"

namespace rr::test {
namespace {

// From the title: start, then six climbs; the run ends in a fall about 19 s in.
std::string Script(int climbs = 6) {
  std::string s = "# start, then climb\n90 key down Enter\n92 key up Enter\n";
  for (int i = 0; i < climbs; ++i) {
    int f = 200 + i * 20;
    s += std::to_string(f) + " key down Up\n" + std::to_string(f + 3) + " key up Up\n";
  }
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Plays the script with the game and returns each death's whole score.
std::vector<int> PlayAll(const std::string& script, bool window, std::string& log, int seed = 5, int frames = 2400) {
  std::string dir = TempDir();
  std::ofstream(dir + "/in.txt") << script;
  std::string command = std::string(RR_GAME_BIN) + (window ? "" : " --headless") + " --seed " + std::to_string(seed) +
                        " --input " + dir + "/in.txt --frames " + (window ? "1300" : std::to_string(frames)) +
                        " --server http://127.0.0.1:9 --mute --data-dir " + dir + "/data --trace " + dir + "/trace.jsonl";
  if (window) command = "LIBGL_ALWAYS_SOFTWARE=1 timeout 120 xvfb-run -a -s '-screen 0 1024x1024x24' " + command + " --window 360x640";
  command += " >" + dir + "/log 2>&1";
  int rc = std::system(command.c_str());
  log = ReadFile(dir + "/log");
  if (rc != 0) return {};
  std::string trace = ReadFile(dir + "/trace.jsonl");
  const std::string death = "\"ev\":\"death\",\"score\":";
  std::vector<int> scores;
  for (auto at = trace.find(death); at != std::string::npos; at = trace.find(death, at + 1))
    scores.push_back(static_cast<int>(std::stod(trace.substr(at + death.size()))));
  return scores;
}

// The first death's whole score, -1 if none.
int Play(const std::string& script, bool window, std::string& log, int seed = 5) {
  std::vector<int> scores = PlayAll(script, window, log, seed);
  return scores.empty() ? -1 : scores.front();
}

class RunsTest : public ::testing::Test {
 protected:
  // `args` may name the seed; else it is 5.
  void Start(std::vector<std::string> args = {}) {
    if (std::find(args.begin(), args.end(), "--seed") == args.end()) args.insert(args.end(), {"--seed", "5"});
    args.insert(args.end(), {"--replay-game", RR_GAME_BIN, "--rate-limit", "0"});
    server_.Start(FreshStore("runs"), args);
    client_ = std::make_unique<Client>(server_.Base());
    Response r = client_->AddScore("ann", "0", -1);
    ASSERT_EQ(r.status, 200);
    id_ = r.FirstLine();
    token_ = r.Header("x-player-token");
  }
  Response PostRun(const std::string& inputs, int score, int sim = 1, int seed = 5) {
    return PostFields("inputs=" + FormEscape(inputs), score, sim, seed);
  }
  // The inputs as the game posts them: a binary record in base64url.
  Response PostRecord(const std::string& inputs, int score) { return PostFields("run=" + Record(inputs), score); }
  static std::string Record(const std::string& inputs) {
    std::string error;
    std::optional<std::string> record = RunRecord::FromText(inputs, true, error);
    EXPECT_TRUE(record) << error;
    return RunRecord::Base64Url(record.value_or(""));
  }
  // The record as the body, the other fields in the query: what the game sends now.
  Response PostRaw(const std::string& record, int score, const std::string& extra = "") {
    return client_->Post("/v1/runs?score=" + std::to_string(score) + "&seed=5&sim=1&id=" + id_ + "&ver=0" + extra,
                         record, token_, "application/octet-stream");
  }
  Response PostFields(const std::string& inputsField, int score, int sim = 1, int seed = 5) {
    return client_->Post("/v1/runs",
                         "score=" + std::to_string(score) + "&seed=" + std::to_string(seed) + "&sim=" +
                             std::to_string(sim) + "&id=" + id_ + "&ver=0&" + inputsField,
                         token_);
  }

  ServerProcess server_;
  std::unique_ptr<Client> client_;
  std::string id_, token_;
};

TEST_F(RunsTest, ARunPlayedInAWindowIsReplayedAndVerified) {
  bool window = std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
  std::string log;
  int score = Play(Script(), window, log);
  ASSERT_GT(score, 0) << (window ? "windowed" : "headless") << " run did not end: " << log;
  Start();
  Response r = PostRun(Script(), score);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "verified " + std::to_string(score) + "\nbest " + std::to_string(score) + "\n");
  if (!window) GTEST_SKIP() << "xvfb-run is not installed: the run was played headless";
}

// The game records its own run and posts it at game over; its seed comes from
// the server a few steps in, so the replay has to take the same path.
TEST_F(RunsTest, TheGamePostsItsRunAndSeesItVerified) {
  // The game hashes its score posts with the key it ships with.
  std::string config = ReadFile(RR_ONLINE_CONFIG);
  auto keyAt = config.find('"', config.find(':', config.find("\"key\"")) + 1) + 1;
  std::string dir = TempDir();
  std::ofstream(dir + "/key") << config.substr(keyAt, config.find('"', keyAt) - keyAt);
  server_.Start(FreshStore("runs"), {"--seed", "5", "--replay-game", RR_GAME_BIN, "--rate-limit", "0", "--key-file",
                                     dir + "/key"});
  std::ofstream(dir + "/in.txt") << Script();
  // Headless steps run far ahead of real time: enough of them for the replay's answer.
  std::string command = std::string(RR_GAME_BIN) + " --headless --input " + dir + "/in.txt --frames 120000 --server " +
                        server_.Base() + " --mute --data-dir " + dir + "/data --trace " + dir + "/trace.jsonl >" + dir +
                        "/log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(dir + "/log");
  std::string trace = ReadFile(dir + "/trace.jsonl");
  const std::string death = "\"ev\":\"death\",\"score\":";
  auto at = trace.find(death);
  ASSERT_NE(at, std::string::npos) << "the run did not end";
  int score = static_cast<int>(std::stod(trace.substr(at + death.size())));
  std::string log = ReadFile(dir + "/log");
  EXPECT_NE(log.find("run verified " + std::to_string(score) + " best " + std::to_string(score)), std::string::npos)
      << log;
}

TEST_F(RunsTest, ScoresAreTheReplaysOwn) {
  std::string log;
  int score = Play(Script(), false, log);
  ASSERT_GT(score, 0) << log;
  Start();
  // A forged score with real inputs.
  Response forged = PostRun(Script(), score + 100);
  EXPECT_EQ(forged.status, 409);
  EXPECT_NE(forged.body.find("plays out to " + std::to_string(score)), std::string::npos) << forged.body;
  // Edited inputs are another run: kept with the score they play out to, or refused.
  int edited = Play(Script(40), false, log);
  ASSERT_GT(edited, 0) << log;
  ASSERT_NE(edited, score);
  EXPECT_EQ(PostRun(Script(40), score).status, 409);
  Response kept = PostRun(Script(40), edited);
  EXPECT_EQ(kept.status, 200) << kept.body;
  // Versions it does not have, another day's seed, garbage and strangers are refused with a reason.
  Response version = PostRun(Script(), score, 99);
  EXPECT_EQ(version.status, 409);
  EXPECT_NE(version.body.find("simulation version 99"), std::string::npos) << version.body;
  EXPECT_EQ(PostRun(Script(), score, 1, 6).status, 409);
  EXPECT_EQ(PostRun("banana\n", 0).status, 422);
  token_ = std::string(32, 'f');
  EXPECT_EQ(PostRun(Script(), score).status, 403);
}

TEST_F(RunsTest, ARunRecordIsReplayedAsItsTextAndMalformedOnesAreRefused) {
  std::string log;
  int score = Play(Script(), false, log);
  ASSERT_GT(score, 0) << log;
  Start();
  Response r = PostRecord(Script(), score);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "verified " + std::to_string(score) + "\nbest " + std::to_string(score) + "\n");
  EXPECT_EQ(PostRecord(Script(), score + 1).status, 409);
  // The board carries the replayed best beside the posted one.
  Response board = client_->Get("/v1/board");
  EXPECT_EQ(board.status, 200);
  EXPECT_EQ(board.body, "ann,0," + id_ + "," + std::to_string(score) + ";");
  struct Case {
    std::string field;
    int status;
    const char* says;
  } cases[] = {
      {"run=AB%2BC", 400, "not base64url"},
      {"run=Bw", 422, "unknown record format 7"},
      {"run=AQ8", 422, "ends inside an event"},
      {"run=" + RunRecord::Base64Url("\x02not deflated"), 422, "broken deflated record"},
      {"run=AQE&inputs=" + FormEscape(Script()), 400, "one of the fields"},
      {"", 400, "one of the fields"},
  };
  for (const Case& c : cases) {
    Response bad = PostFields(c.field, score);
    EXPECT_EQ(bad.status, c.status) << c.field << ": " << bad.body;
    EXPECT_NE(bad.body.find(c.says), std::string::npos) << c.field << ": " << bad.body;
  }
  // The same record as raw bytes, as the game posts it; the form stays for older
  // clients, and so does the record's older layout (format 2, as they sent it).
  const std::string raw = *RunRecord::FromBase64Url(Record(Script()));
  Response rawPost = PostRaw(raw, score);
  EXPECT_EQ(rawPost.status, 200) << rawPost.body;
  Response older = PostFields("run=Anja6_fmnMSpH5usz4SCAEX5BVI", score);
  EXPECT_EQ(older.status, 200) << older.body;
  EXPECT_EQ(PostRaw(raw, score + 1).status, 409);
  struct RawCase {
    std::string body, extra;
    int status;
    const char* says;
  } rawCases[] = {
      {"\x07\x01", "", 422, "unknown record format 7"},
      {"", "", 422, "empty record"},
      {raw, "&run=AQE", 400, "neither inputs nor run"},
      {raw, "&ver=%zz", 400, "malformed"},
  };
  for (const RawCase& c : rawCases) {
    Response bad = PostRaw(c.body, score, c.extra);
    EXPECT_EQ(bad.status, c.status) << c.says << ": " << bad.body;
    EXPECT_NE(bad.body.find(c.says), std::string::npos) << c.says << ": " << bad.body;
  }
}

// The client posts every input of its session: a later run is replayed through
// the earlier ones, and a focus lost on the way pauses the replay as it paused the game.
TEST_F(RunsTest, ASessionsLaterRunsAreVerified) {
  std::string first = Script();
  first.insert(first.find("220 key down Up"), "210 app pause\n212 app resume\n400 key down Escape\n402 key up Escape\n");
  std::string session = first + "2000 key down Enter\n2002 key up Enter\n";
  for (int f = 2150; f < 2300; f += 20) session += std::to_string(f) + " key down Up\n" + std::to_string(f + 3) + " key up Up\n";
  std::string log;
  std::vector<int> scores = PlayAll(session, false, log, 5, 4000);
  ASSERT_EQ(scores.size(), 2u) << log;
  ASSERT_NE(scores[0], scores[1]);
  EXPECT_NE(Play(Script(), false, log), scores[0]) << "the pause changed nothing";
  Start();
  EXPECT_EQ(PostRecord(session, scores[0]).status, 409);
  Response r = PostRecord(session, scores[1]);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body.substr(0, r.body.find('\n')), "verified " + std::to_string(scores[1]));
}

// With a seed a day, a run is replayed on the seed it names when that is the
// day's, and refused when it is another's.
TEST_F(RunsTest, DailySeedsKeepTodaysRunsAndRefuseOthers) {
  Start({"--seed", "daily"});
  Response seedAnswer = client_->Get("/zumbar/GetSeed.php");
  ASSERT_EQ(seedAnswer.status, 200);
  const int today = std::stoi(seedAnswer.body);
  std::string log;
  int score = Play(Script(), false, log, today);
  ASSERT_GT(score, 0) << log;
  Response kept = PostFields("run=" + Record(Script()), score, 1, today);
  EXPECT_EQ(kept.status, 200) << kept.body;
  Response other = PostFields("run=" + Record(Script()), score, 1, today ^ 1);
  EXPECT_EQ(other.status, 409);
  EXPECT_NE(other.body.find("another day"), std::string::npos) << other.body;
}

TEST_F(RunsTest, ABurstFillsTheQueueAndIsRefusedAtOnce) {
  Start({"--replay-threads", "1", "--replay-queue", "2"});
  long before = server_.ResidentKiB();
  std::mutex mutex;
  int busy = 0, answered = 0;
  std::vector<std::thread> posters;
  for (int i = 0; i < 12; ++i) {
    posters.emplace_back([&] {
      Client c(server_.Base());
      Response r = c.Post("/v1/runs", "score=1&seed=5&sim=1&id=" + id_ + "&ver=0&inputs=" + FormEscape(Script()),
                          token_);
      std::lock_guard lock(mutex);
      if (r.status == 503 && !r.Header("retry-after").empty()) ++busy;
      if (r.status == 409) ++answered;
    });
  }
  for (auto& t : posters) t.join();
  EXPECT_GE(busy, 8);
  EXPECT_GE(answered, 1);
  EXPECT_EQ(busy + answered, 12);
  EXPECT_LT(server_.ResidentKiB() - before, 50 * 1024);
}

}  // namespace
}  // namespace rr::test
