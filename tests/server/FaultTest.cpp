// The score server under faults and abuse: a stalled store, descriptor
// exhaustion, floods, full disks. Built twice, like the protocol suite: once on
// SQLite, once on the fixture's PostgreSQL cluster.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "tests/server/Harness.h"

namespace rr::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clock is the steady clock, so a change of the system time cannot upset a measured wait.
double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// What another program does to the store: takes the write lock and sits on it.
class StoreLock {
 public:
  // A store named "sqlite:<path>" is opened as a file, with the seven characters of the prefix cut
  // off; other names go to libpq as a connection string. A lock that cannot be taken throws, since
  // a test run without it would prove nothing.
  explicit StoreLock(const std::string& store) {
    if (store.rfind("sqlite:", 0) == 0) {
      if (sqlite3_open(store.substr(7).c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open the store");
      // BEGIN EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first
      // statement that needs it.
      if (sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("cannot lock the store: ") + sqlite3_errmsg(db_));
      }
    } else {
      pg_ = PQconnectdb(store.c_str());
      // LOCK TABLE needs an open transaction and holds until it ends. ACCESS EXCLUSIVE conflicts
      // with all other table locks, so even a plain SELECT on players has to wait.
      PQclear(PQexec(pg_, "BEGIN"));
      PGresult* r = PQexec(pg_, "LOCK TABLE players IN ACCESS EXCLUSIVE MODE");
      bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!ok) throw std::runtime_error(std::string("cannot lock the store: ") + PQerrorMessage(pg_));
    }
  }
  ~StoreLock() {
    if (db_) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
    }
    // Closing the session makes PostgreSQL roll back its open transaction, which releases the
    // table lock without an explicit ROLLBACK.
    if (pg_) PQfinish(pg_);
  }

 private:
  sqlite3* db_ = nullptr;
  PGconn* pg_ = nullptr;
};

// An id of -1 stands for no player: Join sends it when it posts a new name, and returns it when
// that post fails.
struct Player {
  std::int64_t id = -1;
  std::string token;
};

class FaultTest : public ::testing::Test {
 protected:
  // A store_ set before the call is kept, which lets the full-disk test choose where its database
  // lives. The client comes last because it is built on the server's address.
  void Start(std::vector<std::string> args = {}, int descriptors = 0) {
    if (store_.empty()) store_ = FreshStore("faults");
    server_.Start(store_, args, descriptors);
    client_ = std::make_unique<Client>(server_.Base());
  }
  // The reply carries the id on its first line and the token in a header. The check is an EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  Player Join(const std::string& name, int score) {
    Response r = client_->AddScore(name, std::to_string(score), -1);
    EXPECT_EQ(r.status, 200) << r.body;
    return {r.status == 200 ? std::stoll(r.FirstLine()) : -1, r.Header("x-player-token")};
  }
  // Polls `path` until it answers `status`; false after `seconds`.
  bool Becomes(const std::string& path, long status, double seconds) {
    // A client of its own with a short timeout keeps one hung reply from using up the whole wait.
    // The time is checked only before a try, so the call can outlast `seconds` by one try and one
    // sleep.
    Client c(server_.Base());
    c.SetTimeout(1);
    for (auto t0 = Clock::now(); SecondsSince(t0) < seconds;) {
      if (c.Get(path).status == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The leading newline ties the name to the start of a line, so neither the comment lines of the
  // metrics text nor a longer name ending the same way can match. A missing metric gives -1, which
  // fails the callers' lower bounds.
  std::int64_t Metric(const std::string& name) {
    std::string text = client_->Get("/metrics").body;
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\n" + name + " ([0-9]+)"))) return -1;
    return std::stoll(m[1]);
  }

  std::string store_;
  ServerProcess server_;
  // Declared after server_, so it is destroyed first, while the server object still exists.
  std::unique_ptr<Client> client_;
};

TEST_F(FaultTest, AStalledStoreLeavesTheSeedAndLivenessAnsweringAndOverloadIsRefusedAtOnce) {
  Start({"--seed", "5", "--rate-limit", "0", "--store-threads", "2", "--queue", "4"});
  Player p = Join("before", 1);
  ASSERT_TRUE(Becomes("/readyz", 200, 5));
  std::mutex mutex;
  std::vector<std::pair<long, double>> answers;  // status, seconds
  std::vector<std::string> retryAfter;
  // Declared outside the lock's block because stalled posts may finish only once the lock is gone;
  // joining inside the block could wait on the very lock it holds.
  std::vector<std::thread> posters;
  {
    StoreLock lock(store_);
    for (int i = 0; i < 16; ++i) {
      posters.emplace_back([&, i] {
        Client c(server_.Base());
        auto t0 = Clock::now();
        Response r = c.AddScore("before", std::to_string(100 + i), p.id, p.token);
        // Taken after the reply, so the posts themselves run side by side and only the recording
        // is serialised.
        std::lock_guard guard(mutex);
        answers.push_back({r.status, SecondsSince(t0)});
        if (r.status == 503) retryAfter.push_back(r.Header("retry-after"));
      });
    }
    // Gives the posts time to occupy the store threads and the queue before the probe starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Client probe(server_.Base());
    probe.SetTimeout(2);
    for (int i = 0; i < 5; ++i) {
      auto t0 = Clock::now();
      Response seed = probe.Get("/zumbar/GetSeed.php");
      EXPECT_EQ(seed.status, 200);
      EXPECT_EQ(seed.body, "5");
      EXPECT_EQ(probe.Get("/livez").status, 200);
      EXPECT_LT(SecondsSince(t0), 1.0) << "the seed and /livez waited on the store";
    }
    // The store takes no writes: readiness says so while liveness does not.
    EXPECT_TRUE(Becomes("/readyz", 503, 8));
    EXPECT_EQ(probe.Get("/healthz").status, 503);
    EXPECT_EQ(probe.Get("/livez").status, 200);
    // Posts beyond the queue were refused at once, with a time to come back.
    std::lock_guard guard(mutex);
    // Two store threads and a queue of four can hold 6 of the 16 posts, which leaves about 10 to
    // refuse. Asking for 4 allows for slow starts. Posts still waiting have not recorded an answer
    // and are not counted.
    int refusedAtOnce = 0;
    for (auto [status, seconds] : answers) refusedAtOnce += status == 503 && seconds < 0.5;
    EXPECT_GE(refusedAtOnce, 4);
    for (const auto& value : retryAfter) EXPECT_FALSE(value.empty());
  }
  for (auto& t : posters) t.join();
  EXPECT_TRUE(Becomes("/readyz", 200, 10));
  EXPECT_EQ(client_->AddScore("before", "500", p.id, p.token).status, 200);
}

#ifdef RR_TEST_POSTGRES
// A server stopped mid-post (SIGSTOP) keeps its transaction open: the other
// instance on the same store must not wait for it.
TEST_F(FaultTest, AStoppedInstanceDoesNotHoldUpAnother) {
  Start({"--rate-limit", "0", "--new-players-per-hour", "1000000000", "--store-threads", "4"});
  ServerProcess other;
  other.Start(store_, {"--rate-limit", "0", "--new-players-per-hour", "1000000000"});
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      Client c(server_.Base());
      c.SetTimeout(30);
      for (int i = 0; !stop; ++i) c.AddScore("a" + std::to_string(t), std::to_string(i), -1);
    });
  }
  Client b(other.Base());
  b.SetTimeout(3);
  for (int round = 0; round < 4; ++round) {
    // Lets the first server run between pauses so that posts are under way when it stops. Several
    // rounds raise the chance of stopping one inside its transaction.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server_.Pause();
    for (int i = 0; i < 3; ++i) {
      auto t0 = Clock::now();
      Response r = b.AddScore("b", std::to_string(round * 10 + i), -1);
      EXPECT_EQ(r.status, 200) << "round " << round << ": " << r.body;
      EXPECT_LT(SecondsSince(t0), 1.0) << "round " << round << ": waited on the stopped instance";
    }
    // The posters look at `stop` only between requests, so the server must be running again for
    // them to get their answers and be joined promptly.
    server_.Resume();
  }
  stop = true;
  for (auto& t : posters) t.join();
}
#endif

TEST_F(FaultTest, IdleConnectionsBeyondTheDescriptorsLockNobodyOut) {
  // The test holds its own end of the 300 sockets opened below, so its limit has to be well above
  // the server's.
  RaiseOwnDescriptorLimit(4096);
  // 128 descriptors, soft and hard: raising the soft limit cannot help here.
  Start({"--max-connections-per-address", "0", "--seed", "9"}, 128);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawConnection>(server_.Port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) {
    Client probe(server_.Base());
    probe.SetTimeout(3);
    Response r = probe.Get("/zumbar/GetSeed.php");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "9");
  }
  // Shows that the flood did reach the server's limit; without that, the answered probes would
  // prove nothing.
  EXPECT_GT(Metric("rungrush_connections_shed_total"), 0);
}

TEST_F(FaultTest, ConnectionsPerAddressAreCappedAndIdleOnesClosed) {
  Start({"--max-connections-per-address", "3", "--idle-timeout", "0.6"});
  RawConnection a(server_.Port()), b(server_.Port()), c(server_.Port());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawConnection over(server_.Port());
  EXPECT_TRUE(over.ClosedWithin(0.4)) << "a fourth connection from one address stayed open";
  // About 0.1 s has passed and the idle timeout is 0.6 s, so a close here would mean the cap had
  // hit a connection already admitted.
  EXPECT_FALSE(a.ClosedWithin(0.1));
  // Idle ones go after the timeout, which frees the address's share.
  EXPECT_TRUE(a.ClosedWithin(1.5));
  // b and c were opened together with a, so their timeouts are about to end too and a shorter wait
  // is enough.
  EXPECT_TRUE(b.ClosedWithin(0.5));
  EXPECT_TRUE(c.ClosedWithin(0.5));
  EXPECT_EQ(client_->Get("/livez").status, 200);
}

TEST_F(FaultTest, HandshakesTimeOutAndTheirMemoryComesBack) {
  std::string dir = TempDir(), cert, key;
  MakeCertificate(dir, cert, key);
  RaiseOwnDescriptorLimit(8192);
  Start({"--tls-cert", cert, "--tls-key", key, "--handshake-timeout", "0.5", "--max-connections-per-address", "0"});
  {
    RawConnection silent(server_.Port());
    EXPECT_TRUE(silent.ClosedWithin(2.0)) << "a connection that never handshakes stayed open";
  }
  // A ClientHello cut short: the server holds a half-done handshake for each.
  const std::string partialHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
  // Measured after one handshake has already timed out, so the cost of starting up does not count
  // as growth.
  long before = server_.ResidentKiB();
  for (int round = 0; round < 3; ++round) {
    // The vector ends with the round, dropping its 2000 connections before the next round. Over
    // three rounds that makes 6000, so the 20 MiB allowed below comes to about 3.4 KiB for each:
    // keeping more than that per handshake fails the test.
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int i = 0; i < 2000; ++i) {
      open.push_back(std::make_unique<RawConnection>(server_.Port()));
      open.back()->Send(partialHello);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Five times the handshake timeout, so the half-done handshakes have expired before memory is
  // read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  long after = server_.ResidentKiB();
  EXPECT_LT(after - before, 20 * 1024) << "resident memory went from " << before << " KiB to " << after << " KiB";
  Player p = Join("tls", 1);
  EXPECT_GT(p.id, 0);
}

TEST_F(FaultTest, AFloodOfRefusalsIsAFewLinesWithCounts) {
  Start({"--rate-limit", "1"});
  int refused = 0;
  for (int i = 0; i < 2000; ++i) refused += client_->Post("/zumbar/GetScores.php", "ver=0").status == 429;
  // An ASSERT, because a short log means nothing unless the flood was really refused.
  ASSERT_GT(refused, 1900);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // The server is stopped before its log is read, so lines written on the way out are included.
  EXPECT_EQ(server_.Terminate(), 0);
  std::string log = server_.Log();
  int lines = 0;
  // Stepping one past a hit keeps the search from finding the same one again.
  for (std::size_t at = 0; (at = log.find(" 429", at)) != std::string::npos; ++at) ++lines;
  EXPECT_LT(lines, 20) << log.substr(0, 2000);
  EXPECT_NE(log.find("more like it"), std::string::npos);
}

TEST_F(FaultTest, ListsAreRebuiltAtMostEveryRefreshUnderPosts) {
  Start({"--list-refresh", "200", "--rate-limit", "0"});
  Player p = Join("m", 1);
  auto t0 = Clock::now();
  for (int i = 0; i < 80; ++i) {
    ASSERT_EQ(client_->AddScore("m", std::to_string(i + 2), p.id, p.token).status, 200);
    ASSERT_EQ(client_->Post("/zumbar/GetScores.php", "ver=0").status, 200);
  }
  double elapsed = SecondsSince(t0);
  std::int64_t builds = Metric("rungrush_list_builds_total");
  EXPECT_GE(builds, 1);
  // One build per 0.2 s, plus two for the first build and a part interval: a run of 1 s allows 5 +
  // 2 = 7, far below the 80 lists asked for.
  EXPECT_LE(builds, static_cast<std::int64_t>(elapsed / 0.2) + 2) << "in " << elapsed << " s";
  // Within one refresh the last post shows.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // The last pass has i = 79 and posts 79 + 2 = 81, the score expected here.
  EXPECT_EQ(client_->Scores(), "m,81," + std::to_string(p.id) + ";");

  std::string metrics = client_->Get("/metrics").body;
  // 80 requests from the loop and one from Scores() make 81.
  EXPECT_NE(metrics.find("rungrush_requests_total{path=\"/zumbar/GetScores.php\",status=\"200\"} 81"),
            std::string::npos)
      << metrics;
  // The +Inf bucket of a histogram counts all requests however long they took: the one in Join and
  // 80 in the loop.
  EXPECT_NE(metrics.find("rungrush_request_duration_seconds_bucket{path=\"/zumbar/AddScore.php\",le=\"+Inf\"} 81"),
            std::string::npos);
  EXPECT_NE(metrics.find("rungrush_open_connections 1"), std::string::npos);
  EXPECT_NE(metrics.find("rungrush_store_queue_depth 0"), std::string::npos);
}

#ifndef RR_TEST_POSTGRES
// A filesystem of 2 MiB that the test fills; mounting needs CAP_SYS_ADMIN.
TEST_F(FaultTest, ReadinessFollowsAFullDisk) {
  std::string dir = TempDir();
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): needs CAP_SYS_ADMIN";
  }
  // Runs on any way out of the test, a failed ASSERT included. The fixture's server outlives the
  // test body and may still have the database open, so MNT_DETACH is needed: a plain unmount would
  // fail as busy.
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{dir};
  // Must come before Start, which would otherwise pick a fresh store elsewhere.
  store_ = "sqlite:" + dir + "/scores.db";
  Start({"--rate-limit", "0", "--new-players-per-hour", "1000000000"});
  ASSERT_TRUE(Becomes("/readyz", 200, 5));
  {
    std::ofstream filler(dir + "/filler", std::ios::binary);
    std::string block(64 * 1024, 'x');
    // Writes until the stream fails, after at most 32 blocks of 64 KiB on 2 MiB. The block around
    // it closes the file, so that unlink later gives the space back at once.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  int refused = 0;
  // The first posts may still fit into space the database already has, so the loop goes on until
  // one is refused.
  for (int i = 0; i < 300 && refused == 0; ++i) {
    refused += client_->AddScore(std::string(16, 'f'), std::to_string(i), -1).status == 503;
  }
  EXPECT_GT(refused, 0) << "posts were still stored on a full disk";
  EXPECT_TRUE(Becomes("/readyz", 503, 3));
  EXPECT_EQ(client_->Get("/healthz").status, 503);
  EXPECT_EQ(client_->Get("/livez").status, 200);
  EXPECT_EQ(client_->Get("/zumbar/GetSeed.php").status, 200);

  unlink((dir + "/filler").c_str());
  EXPECT_TRUE(Becomes("/readyz", 200, 10));
  EXPECT_EQ(client_->AddScore("back", "1", -1).status, 200);
}
#endif

}  // namespace
}  // namespace rr::test
