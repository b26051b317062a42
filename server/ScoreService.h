#pragma once
// The score protocol over any transport: takes a request's method, path, body and
// token header, answers with a status, a plain-text body and maybe a new token.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/Store.h"

namespace rr {

struct ServiceConfig {
  std::string key;                    // the shared 15-character key
  std::optional<std::int32_t> seed;   // fixed seed; empty means one per UTC day
  int listSize = 100;
  // How long a cached list is trusted before asking the store whether another
  // writer (an admin command, another instance) changed it. Our own writes
  // invalidate it at once.
  std::chrono::milliseconds recheck{500};
};

struct Reply {
  int status = 200;
  std::string body;
  std::string token;  // for the X-Player-Token header; empty: no header
  const char* allow = nullptr;  // for 405 answers
};

class ScoreService {
 public:
  ScoreService(Store& store, ServiceConfig config);

  Reply Handle(std::string_view method, std::string_view path, std::string_view body, std::string_view token);

  Reply Seed();
  Reply Scores(std::string_view body);
  Reply AddScore(std::string_view body, std::string_view token);
  Reply Health();

 private:
  struct ListCache {
    std::shared_ptr<const std::string> text;
    std::int64_t version = -1;
    std::uint64_t localWrites = 0;
    std::chrono::steady_clock::time_point checked;
  };

  std::shared_ptr<const std::string> ListText();

  Store& store_;
  ServiceConfig config_;
  std::string secret_;
  std::mutex cacheMutex_;
  ListCache cache_;
  std::atomic<std::uint64_t> localWrites_{0};
};

}  // namespace rr
