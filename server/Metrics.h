#pragma once
// Counters for /metrics, in Prometheus' text form. Lock-free: every request
// touches a few relaxed atomics and nothing else.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace rr {

class Metrics {
 public:
  // The paths worth a series of their own; everything else is "other".
  static constexpr std::array<std::string_view, 8> kPaths = {
      "/zumbar/GetSeed.php", "/zumbar/GetScores.php", "/zumbar/AddScore.php", "/healthz",
      "/livez",              "/readyz",               "/metrics",             "other"};
  static constexpr std::array<int, 12> kStatuses = {200, 400, 403, 404, 405, 408, 413, 429, 431, 500, 503, 0};
  // Upper bounds in seconds; the last bucket is +Inf.
  static constexpr std::array<double, 12> kBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                      0.01,   0.025,   0.05,   0.1,   0.5,    2.5};

  void Request(std::string_view path, int status, double seconds);

  // Store calls that failed (the store refused or could not be reached).
  std::atomic<std::uint64_t> storeErrors{0};
  // Times the score list was built from the store.
  std::atomic<std::uint64_t> listBuilds{0};
  std::atomic<std::int64_t> openConnections{0};
  // Connections closed to make room near the descriptor limit, or refused by the per-address cap.
  std::atomic<std::uint64_t> connectionsShed{0};
  std::atomic<std::uint64_t> connectionsRefused{0};

  // `queueDepth` and `ready` are read when the text is made.
  std::string Text(std::size_t queueDepth, bool ready) const;

 private:
  static std::size_t PathIndex(std::string_view path);
  static std::size_t StatusIndex(int status);

  struct PerPath {
    std::array<std::atomic<std::uint64_t>, kStatuses.size()> byStatus{};
    std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets{};
    std::atomic<std::uint64_t> micros{0};
  };
  std::array<PerPath, kPaths.size()> paths_{};
};

}  // namespace rr
