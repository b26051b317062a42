#pragma once
// The score protocol over any transport: takes a request's method, path, body and
// token header, answers with a status, a plain-text body and maybe a new token.
// What needs no store (the seed, health, a fresh list, refusals) is answered on
// the caller's thread; store work runs in a bounded pool, and a full pool is
// answered 503 with Retry-After at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "server/LogSampler.h"
#include "server/Metrics.h"
#include "server/RateLimiter.h"
#include "server/RunReplayer.h"
#include "server/Store.h"
#include "server/StorePool.h"

namespace rr {

// The client refuses lists over 1 MiB; a row is at most 16 four-byte characters,
// two 10-digit numbers with a sign and three separators (88 bytes).
constexpr int kMaxListSize = 10000;

struct ServiceConfig {
  std::string key;                    // the shared 15-character key
  std::optional<std::int32_t> seed;   // fixed seed; empty means one per UTC day
  int listSize = 100;
  // A list is rebuilt at most this often, however many posts arrive meanwhile.
  std::chrono::milliseconds listRefresh{100};
  // How long an unchanged list is trusted before asking the store whether another
  // writer (an admin command) changed it; stores that cannot tell rebuild after listRefresh.
  std::chrono::milliseconds recheck{500};
  int storeThreads = 4;
  std::size_t queueLimit = 512;  // store jobs waiting; beyond it 503
  // New players (first contacts and resets) per client address: a burst, then a steady rate.
  double newPlayersPerHour = 60;
  double newPlayersBurst = 20;
  std::chrono::milliseconds probeInterval{1000};
  // Remembered post hashes expire after this many days; at most maxHashes are kept.
  int hashDays = 30;
  std::int64_t maxHashes = 1000000;
  // Runs posted to /v1/runs are replayed with this headless game; empty: no replays.
  std::string replayGame;
  int replayThreads = 2;
  std::size_t replayQueue = 16;
  std::chrono::milliseconds replayTimeLimit{10000};
};

struct Request {
  std::string method, path, body, token;
  std::string peer;  // the client's address bytes, for limits per address
  std::string query;        // after the path's '?', still escaped
  std::string contentType;  // the media type, lower case, without parameters
};

struct Reply {
  int status = 200;
  std::string body;
  std::string token;  // for the X-Player-Token header; empty: no header
  const char* allow = nullptr;  // for 405 answers
  int retryAfter = 0;           // seconds, for 429 and 503 answers
  int simulation = -1;          // for X-Simulation-Version on a run of another version; -1: none
};

class ScoreService {
 public:
  using Done = std::function<void(Reply)>;

  ScoreService(Store& store, ServiceConfig config);
  ~ScoreService();
  ScoreService(const ScoreService&) = delete;
  ScoreService& operator=(const ScoreService&) = delete;

  // Calls `done` exactly once: at once on this thread, or later from a store thread.
  void Handle(Request request, Done done);
  // Answers what is queued, then ends the store threads and the health probe.
  void Stop();

  // The store took its last writes and answers probes.
  bool Ready();
  std::size_t QueueDepth();

  Metrics metrics;

 private:
  // The list in both forms: the game's (name,score,id;) and the board's, whose
  // rows carry the player's best replayed score as a fourth field.
  struct Lists {
    std::string legacy, board;
  };
  struct ListCache {
    std::shared_ptr<const Lists> text;
    std::int64_t version = -1;
    std::uint64_t localWrites = 0;
    std::chrono::steady_clock::time_point built, checked;
  };
  struct PendingPost {
    ScorePost post;
    std::string newToken;
    std::string peer;
    Done done;
  };

  Reply Seed();
  void Scores(Request& request, Done& done);
  void AddScore(Request& request, Done& done);
  Reply Health();
  void Runs(Request& request, Done& done);
  void Board(Request& request, Done& done);

  std::shared_ptr<const Lists> FreshList(std::chrono::steady_clock::time_point now);
  std::shared_ptr<const Lists> BuildList(std::chrono::steady_clock::time_point asked);
  // Answers with the list in one form, from the cache or the store.
  void SendList(std::string Lists::*form, Done& done);
  void DrainPosts();
  Reply Answer(const PostResult& result, PendingPost& post);
  void NoteWrite(bool ok);
  void StoreFailed(std::string_view what);
  void ProbeLoop();
  static Reply Overloaded();
  Reply TooManyNewPlayers(const std::string& peer);

  Store& store_;
  ServiceConfig config_;
  std::string secret_;
  RateLimiter newPlayers_;
  LogSampler errors_;

  std::mutex cacheMutex_;
  std::mutex buildMutex_;  // one list build at a time; others wait for its result
  ListCache cache_;
  std::atomic<std::uint64_t> localWrites_{0};

  std::mutex postsMutex_;
  std::deque<PendingPost> pending_;
  int drains_ = 0;
  int batchLimit_;

  // Readiness, in steady-clock nanoseconds; 0: never.
  std::atomic<std::int64_t> lastWriteFailure_{0};
  std::atomic<std::int64_t> probeStarted_{0};
  std::atomic<bool> probeOk_{false};

  std::mutex probeMutex_;
  std::condition_variable probeWake_;
  bool stopping_ = false;
  StorePool pool_;
  std::unique_ptr<RunReplayer> replayer_;
  std::thread prober_;
};

}  // namespace rr
