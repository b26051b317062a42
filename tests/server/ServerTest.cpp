// The score server as the game sees it: a real process on loopback, a real HTTP
// client. Built twice: once on SQLite, once on the fixture's PostgreSQL cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "server/Store.h"
#include "tests/server/Harness.h"

namespace rr::test {
namespace {

struct Row {
  std::string name, score, id;
};

std::vector<Row> ParseList(const std::string& text) {
  std::vector<Row> rows;
  std::size_t start = 0;
  for (std::size_t semi; (semi = text.find(';', start)) != std::string::npos; start = semi + 1) {
    std::string row = text.substr(start, semi - start);
    auto a = row.find(','), b = row.find(',', a + 1);
    EXPECT_NE(b, std::string::npos) << "row without three fields: " << row;
    EXPECT_EQ(row.find(',', b + 1), std::string::npos) << "row with extra fields: " << row;
    rows.push_back({row.substr(0, a), row.substr(a + 1, b - a - 1), row.substr(b + 1)});
  }
  EXPECT_EQ(start, text.size()) << "text after the last row: " << text;
  return rows;
}

struct Player {
  std::int64_t id = -1;
  std::string token;
};

class ServerTest : public ::testing::Test {
 protected:
  // Lists are rebuilt at once unless a test asks otherwise, so a post shows in the next list.
  void Start(std::vector<std::string> args = {}) {
    if (store_.empty()) store_ = FreshStore("scores");
    if (std::find(args.begin(), args.end(), "--list-refresh") == args.end()) {
      args.insert(args.end(), {"--list-refresh", "0"});
    }
    server_.Start(store_, args);
    client_ = std::make_unique<Client>(server_.Base());
  }

  Player Join(Client& c, const std::string& name, int score) {
    Response r = c.AddScore(name, std::to_string(score), -1);
    EXPECT_EQ(r.status, 200) << r.body;
    return {std::stoll(r.FirstLine()), r.Header("x-player-token")};
  }
  Player Join(const std::string& name, int score) { return Join(*client_, name, score); }

  std::string store_;
  ServerProcess server_;
  std::unique_ptr<Client> client_;
};

TEST_F(ServerTest, FirstContactThenLaterPostsKeepTheBestScore) {
  Start();
  // A fresh installation posts an empty name, score 0 and id -1.
  Response first = client_->AddScore("", "0", -1);
  ASSERT_EQ(first.status, 200);
  std::int64_t id = std::stoll(first.FirstLine());
  std::string token = first.Header("x-player-token");
  EXPECT_GT(id, 0);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(first.body.find("reset needed"), std::string::npos);
  EXPECT_EQ(first.body.find(token), std::string::npos);

  Response named = client_->AddScore("none", "0", id, token);
  ASSERT_EQ(named.status, 200);
  EXPECT_EQ(named.FirstLine(), std::to_string(id));
  EXPECT_EQ(named.Header("x-player-token"), "");

  ASSERT_EQ(client_->AddScore("ann", "50", id, token).status, 200);
  Response lower = client_->AddScore("anna", "20", id, token);
  ASSERT_EQ(lower.status, 200);
  EXPECT_EQ(lower.body.find("reset needed"), std::string::npos);
  EXPECT_EQ(client_->Scores(), "anna,50," + std::to_string(id) + ";");
}

TEST_F(ServerTest, UnknownIdOrWrongTokenGetsANewIdAndResetNeeded) {
  Start();
  Player p = Join("bo", 30);
  struct Case {
    const char* what;
    std::int64_t id;
    std::string token;
  } cases[] = {
      {"unknown id", 123456, p.token},
      {"wrong token", p.id, std::string(32, 'a')},
      {"no token", p.id, ""},
  };
  std::set<std::int64_t> ids = {p.id};
  for (const auto& c : cases) {
    Response r = client_->AddScore("bo", "40", c.id, c.token);
    ASSERT_EQ(r.status, 200) << c.what;
    EXPECT_NE(r.body.find("reset needed"), std::string::npos) << c.what;
    std::int64_t fresh = std::stoll(r.FirstLine());
    EXPECT_GT(fresh, 0) << c.what;
    EXPECT_TRUE(ids.insert(fresh).second) << c.what << ": id handed out twice";
    EXPECT_EQ(r.Header("x-player-token").size(), 32u) << c.what;
    EXPECT_EQ(r.body.find(r.Header("x-player-token")), std::string::npos) << c.what;
  }
  // The original player is untouched by posts that did not prove who they were,
  // and the players made for them start from 0: the posted 40 is not kept.
  auto rows = ParseList(client_->Scores());
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(row.score, row.id == std::to_string(p.id) ? "30" : "0");
}

TEST_F(ServerTest, NewPlayersPerAddressAreLimited) {
  Start({"--new-players-per-hour", "6"});  // two at once, then one every ten minutes
  // Every fresh installation sends this very post; resending it makes no player past the limit.
  EXPECT_EQ(client_->AddScore("", "0", -1).status, 200);
  EXPECT_EQ(client_->AddScore("", "0", -1).status, 200);
  Response third = client_->AddScore("", "0", -1);
  EXPECT_EQ(third.status, 429);
  EXPECT_GE(std::stoi("0" + third.Header("retry-after")), 60);
  // A reset makes a player as well, so it is held back the same way, and changes nothing.
  Response reset = client_->AddScore("x", "5", 4242, std::string(32, 'b'));
  EXPECT_EQ(reset.status, 429);
  EXPECT_EQ(ParseList(client_->Scores()).size(), 2u);
}

TEST_F(ServerTest, AMovedDigitIsRefusedForThePlayerWhoSentTheHashOnly) {
  Start();
  Player honest = Join("cy", 5);
  // Somebody else posts the text "cy123" split as name "cy1", score 23.
  Player other = Join("cy1", 23);
  // The honest player reaching 123 sends the same hash split the other way: theirs to send.
  Response reached = client_->AddScore("cy", "123", honest.id, honest.token);
  EXPECT_EQ(reached.status, 200) << reached.body;
  // The same player moving a digit of a hash they sent is refused.
  Response moved = client_->AddScore("cy1", "23", honest.id, honest.token);
  EXPECT_EQ(moved.status, 403);
  EXPECT_EQ(moved.body, "hash already used\n");
  EXPECT_EQ(client_->Scores(),
            "cy,123," + std::to_string(honest.id) + ";cy1,23," + std::to_string(other.id) + ";");
}

TEST(PostHashes, ExpireAndStayBounded) {
  auto store = OpenStore(FreshStore("hashes"), 1);
  for (int i = 0; i < 5; ++i) {
    ScorePost p;
    p.name = "n" + std::to_string(i);
    p.score = i;
    p.hash = Md5(p.name + std::to_string(i) + kKey);
    p.nameLength = 2;
    p.now = 1000 + i;
    p.newTokenHash = std::string(64, 'c');
    ASSERT_EQ(store->Post(p, +[] { static std::int32_t next = 0; return ++next; }).outcome, PostOutcome::Created);
  }
  EXPECT_EQ(store->PruneHashes(1003, 100), 2);  // seen at 1003 and 1004 stay
  EXPECT_EQ(store->PruneHashes(0, 1), 1);       // the newest one stays
  EXPECT_EQ(store->Count(), 5);                 // players are not touched
}

TEST_F(ServerTest, RefusedPostsChangeNothing) {
  Start();
  Player p = Join("cy", 123);
  std::string before = client_->Scores();
  std::string id = std::to_string(p.id);
  auto form = [&](const std::string& name, const std::string& score, const std::string& hash,
                  const std::string& ver = "0") {
    return "name=" + name + "&score=" + score + "&hash=" + hash + "&id=" + id + "&ver=" + ver;
  };
  struct Case {
    const char* what;
    std::string body;
    long status;
  } cases[] = {
      {"forged hash", form("cy", "999", Md5("cy999wrong-key-xxxx")), 403},
      // Same hashed text "cy1123...": a digit moved from the score into the name.
      {"moved digit", form("cy1", "23", Md5(std::string("cy123") + kKey)), 403},
      {"hash of another key", form("cy", "124", Md5("cy124")), 403},
      {"missing field", "name=cy&score=5&id=" + id + "&ver=0", 400},
      {"unknown version", form("cy", "7", Md5(std::string("cy7") + kKey), "3"), 400},
      {"negative score", form("cy", "-5", Md5(std::string("cy-5") + kKey)), 400},
      // One spelling per number, or "0123" would be a fresh hash for the score 123.
      {"leading zero", form("cy", "0123", Md5(std::string("cy0123") + kKey)), 400},
      {"score beyond 32 bits", form("cy", "99999999999", Md5(std::string("cy99999999999") + kKey)), 400},
      {"broken escape", "name=%zz&score=1&hash=00&id=1&ver=0", 400},
  };
  for (const auto& c : cases) {
    Response r = client_->Post("/zumbar/AddScore.php", c.body, p.token);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_FALSE(r.body.empty()) << c.what << " should say why";
  }
  EXPECT_EQ(client_->Get("/zumbar/AddScore.php").status, 405);
  EXPECT_EQ(client_->Get("/zumbar/GetScores.php").status, 405);
  EXPECT_EQ(client_->Post("/zumbar/GetSeed.php", "").status, 405);
  EXPECT_EQ(client_->Get("/nothing").status, 404);
  EXPECT_EQ(client_->Scores(), before);
  // Re-sending the very same post (every launch does) is fine.
  EXPECT_EQ(client_->AddScore("cy", "123", p.id, p.token).status, 200);
}

TEST_F(ServerTest, HostileNamesAreStoredClean) {
  Start();
  Player p = Join("<color=#ff0000>x;y,z</color>\r\n", 5);
  Player q = Join("   abcdefghijklmnopqrstuvwxyz  ", 4);
  auto rows = ParseList(client_->Scores());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "color=#ff0000xyz");  // cut at 16 characters
  EXPECT_EQ(rows[0].id, std::to_string(p.id));
  EXPECT_EQ(rows[1].name, "abcdefghijklmnop");
  EXPECT_EQ(rows[1].id, std::to_string(q.id));
}

TEST_F(ServerTest, NamesInEveryScriptAreStoredWhole) {
  Start();
  // A surrogate and a code point past U+10FFFF are no text a store accepts.
  Player a = Join("Иван Петров", 30);
  Player b = Join("Zoë 花子", 20);
  Player c = Join("bad\xed\xa0\x80\xf4\x90\x80\x80" "name", 10);
  Player d = Join("no\u200dne", 5);
  EXPECT_EQ(client_->Scores(), "Иван Петров,30," + std::to_string(a.id) + ";Zoë 花子,20," + std::to_string(b.id) +
                                   ";badname,10," + std::to_string(c.id) + ";none,5," + std::to_string(d.id) + ";");
}

TEST_F(ServerTest, ListIsTheTopByScoreWithTiesToTheEarlierScore) {
  Start({"--list-size", "3"});
  EXPECT_EQ(client_->Scores(), "");
  Player a = Join("a", 10);
  Player b = Join("b", 30);
  Player c = Join("c", 30);
  Join("d", 5);
  // a reaches 30 last, so it ranks after b and c; renaming b keeps b's place.
  ASSERT_EQ(client_->AddScore("a", "30", a.id, a.token).status, 200);
  ASSERT_EQ(client_->AddScore("bee", "30", b.id, b.token).status, 200);
  EXPECT_EQ(client_->Scores(), "bee,30," + std::to_string(b.id) + ";c,30," + std::to_string(c.id) + ";a,30," +
                                   std::to_string(a.id) + ";");
  ASSERT_EQ(client_->AddScore("c", "31", c.id, c.token).status, 200);
  EXPECT_EQ(ParseList(client_->Scores())[0].name, "c");
  EXPECT_EQ(client_->Post("/zumbar/GetScores.php", "").status, 400);
}

TEST_F(ServerTest, ListsLongerThanTheGameReadsAreRefused) {
  EXPECT_THROW(Start({"--list-size", "20000"}), std::runtime_error);
  std::string log = server_.Log();
  EXPECT_NE(log.find("10000"), std::string::npos) << log;
}

#ifndef RR_TEST_POSTGRES
TEST_F(ServerTest, DurabilityIsTheOperatorsChoice) {
  Start({"--durability", "full"});
  EXPECT_EQ(Join("d", 1).token.size(), 32u);
  EXPECT_NE(server_.Log().find("durability full"), std::string::npos);
  EXPECT_EQ(server_.Terminate(), 0);
  EXPECT_THROW(Start({"--durability", "fast"}), std::runtime_error);
}
#endif

TEST_F(ServerTest, SeedIsFixedOrTheSameAllDayAcrossRestarts) {
  Start({"--seed=-7"});
  Response fixed = client_->Get("/zumbar/GetSeed.php");
  EXPECT_EQ(fixed.status, 200);
  EXPECT_EQ(fixed.body, "-7");
  EXPECT_EQ(server_.Terminate(), 0);

  Start({"--seed", "daily"});
  std::string daily = client_->Get("/zumbar/GetSeed.php").body;
  std::size_t used = 0;
  long long value = std::stoll(daily, &used);
  EXPECT_EQ(used, daily.size());
  EXPECT_GE(value, INT32_MIN);
  EXPECT_LE(value, INT32_MAX);
  EXPECT_EQ(server_.Terminate(), 0);
  Start({"--seed", "daily"});
  EXPECT_EQ(client_->Get("/zumbar/GetSeed.php").body, daily);
}

TEST_F(ServerTest, BodySizeAndRateAreLimited) {
  Start({"--rate-limit", "2", "--max-body", "1024"});
  Response big = client_->Post("/zumbar/GetScores.php", "ver=0&pad=" + std::string(5000, 'x'));
  EXPECT_EQ(big.status, 413);
  EXPECT_NE(big.body.find("too large"), std::string::npos);

  int limited = 0;
  for (int i = 0; i < 12; ++i) {
    Response r = client_->Post("/zumbar/GetScores.php", "ver=0");
    if (r.status == 429) {
      ++limited;
      EXPECT_NE(r.body.find("too many requests"), std::string::npos);
      EXPECT_EQ(r.Header("retry-after"), "1");
    }
  }
  EXPECT_GT(limited, 0);
  // Liveness, not readiness: a loaded machine may hold up the store's probe.
  Response health = client_->Get("/livez");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
}

TEST_F(ServerTest, ServesHttpsWithACertificate) {
  std::string dir = TempDir(), cert, key;
  MakeCertificate(dir, cert, key);
  Start({"--tls-cert", cert, "--tls-key", key, "--seed", "11"});
  ASSERT_EQ(server_.Base().rfind("https://", 0), 0u);
  EXPECT_EQ(client_->Get("/zumbar/GetSeed.php").body, "11");
  Player p = Join("tls", 3);
  EXPECT_EQ(client_->Scores(), "tls,3," + std::to_string(p.id) + ";");
}

TEST_F(ServerTest, EveryAnsweredPostSurvivesAKill) {
  Start({"--new-players-per-hour", "1000000000"});
  std::mutex mutex;
  std::vector<std::int64_t> answered;
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      Client c(server_.Base());
      for (int i = 0; !stop; ++i) {
        Response r = c.AddScore("p" + std::to_string(t), std::to_string(i), -1);
        if (r.status != 200) break;  // the server is gone
        std::lock_guard lock(mutex);
        answered.push_back(std::stoll(r.FirstLine()));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  server_.Kill9();
  stop = true;
  for (auto& t : posters) t.join();
  ASSERT_GT(answered.size(), 20u);

  std::string command = std::string(RR_SERVER_BIN) + " --store '" + store_ + "' admin list --limit 1000000";
  std::set<std::string> stored;
  FILE* out = popen(command.c_str(), "r");
  ASSERT_TRUE(out);
  char line[256];
  while (std::fgets(line, sizeof line, out)) stored.insert(std::string(line).substr(0, std::string(line).find('\t')));
  pclose(out);
  for (auto id : answered) EXPECT_TRUE(stored.count(std::to_string(id))) << "lost answered post of player " << id;
}

#ifdef RR_TEST_POSTGRES
// Several instances share a PostgreSQL store only.
TEST_F(ServerTest, TwoInstancesOnOneStoreSeeEachOther) {
  Start();
  ServerProcess other;
  other.Start(store_);
  Client b(other.Base());
  Player p = Join("left", 8);
  EXPECT_EQ(b.Scores(), "left,8," + std::to_string(p.id) + ";");
  // The token made by one instance is honoured by the other.
  Response r = b.AddScore("right", "9", p.id, p.token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("reset needed"), std::string::npos);
  EXPECT_EQ(client_->Scores(), "right,9," + std::to_string(p.id) + ";");
}
#endif

TEST_F(ServerTest, AdminChangesReachTheServedList) {
  Start();
  Player keep = Join("keep", 20);
  Player gone = Join("gone", 10);
  ASSERT_EQ(ParseList(client_->Scores()).size(), 2u);  // the server now holds the list
  auto admin = [&](const std::string& args) {
    std::string command = std::string(RR_SERVER_BIN) + " --store '" + store_ + "' admin " + args + " >/dev/null";
    return std::system(command.c_str());
  };
  EXPECT_EQ(admin("rename " + std::to_string(keep.id) + " '<b>new;name'"), 0);
  EXPECT_EQ(admin("delete " + std::to_string(gone.id)), 0);
  EXPECT_NE(admin("delete 1"), 0);  // nobody has id 1 here
  std::string expected = "bnewname,20," + std::to_string(keep.id) + ";";
  std::string list;
  for (int i = 0; i < 60 && list != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    list = client_->Scores();
  }
  EXPECT_EQ(list, expected);
}

TEST_F(ServerTest, StopsCleanlyOnSigterm) {
  Start();
  Player p = Join("z", 1);
  EXPECT_EQ(server_.Terminate(), 0);
  std::string log = server_.Log();
  EXPECT_EQ(log.find(p.token), std::string::npos);
  EXPECT_NE(log.find("POST /zumbar/AddScore.php 200"), std::string::npos);
  EXPECT_NE(log.find("stopped"), std::string::npos);
  EXPECT_EQ(log.find(kKey), std::string::npos);
}

}  // namespace
}  // namespace rr::test
