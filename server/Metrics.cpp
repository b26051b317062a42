/*
 * Counts answered requests and turns the counters into text for Prometheus. Request picks a slot
 * by path and status from the fixed tables in the class and bumps three relaxed atomics there;
 * Text later walks the same tables and prints what they hold. The two share no lock, so a text
 * made during traffic may show a request in one series and not yet in another.
 */
#include "server/Metrics.h"

#include <cstdio>

namespace rr {

// The scan stops one short of the end, so a path that matches nothing gets the last entry,
// "other". Unknown paths share that one series and cannot make the output grow.
std::size_t Metrics::PathIndex(std::string_view path) {
  for (std::size_t i = 0; i + 1 < kPaths.size(); ++i) {
    if (kPaths[i] == path) return i;
  }
  return kPaths.size() - 1;
}

// Same scheme as PathIndex: 404 gives index 3, while 302 is not in the table and lands on the
// closing 0.
std::size_t Metrics::StatusIndex(int status) {
  for (std::size_t i = 0; i + 1 < kStatuses.size(); ++i) {
    if (kStatuses[i] == status) return i;
  }
  return kStatuses.size() - 1;
}

void Metrics::Request(std::string_view path, int status, double seconds) {
  PerPath& p = paths_[PathIndex(path)];
  p.byStatus[StatusIndex(status)].fetch_add(1, std::memory_order_relaxed);
  // Bounds are inclusive, and a request is counted in one bucket only. 0.0003 s passes 0.0001 and
  // 0.00025 and stops at 0.0005, so b is 2; 3 s ends at kBuckets.size(), the slot for +Inf.
  std::size_t b = 0;
  while (b < kBuckets.size() && seconds > kBuckets[b]) ++b;
  p.buckets[b].fetch_add(1, std::memory_order_relaxed);
  // Kept as whole microseconds so that the sum is an integer; the fraction is dropped.
  p.micros.fetch_add(static_cast<std::uint64_t>(seconds * 1e6), std::memory_order_relaxed);
}

std::string Metrics::Text(std::size_t queueDepth, bool ready) const {
  std::string out;
  char line[256];
  // snprintf cuts a line at 255 characters, so a longer one would lose its newline.
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    out += line;
  };
  auto load = [](const std::atomic<std::uint64_t>& a) {
    return static_cast<unsigned long long>(a.load(std::memory_order_relaxed));
  };

  out += "# HELP rungrush_requests_total HTTP requests answered, by path and status (0: any other status).\n";
  out += "# TYPE rungrush_requests_total counter\n";
  for (std::size_t p = 0; p < kPaths.size(); ++p) {
    for (std::size_t s = 0; s < kStatuses.size(); ++s) {
      auto n = load(paths_[p].byStatus[s]);
      if (n) add("rungrush_requests_total{path=\"%s\",status=\"%d\"} %llu\n", kPaths[p].data(), kStatuses[s], n);
    }
  }
  out += "# HELP rungrush_request_duration_seconds Time from a request's arrival to its answer.\n";
  out += "# TYPE rungrush_request_duration_seconds histogram\n";
  for (std::size_t p = 0; p < kPaths.size(); ++p) {
    unsigned long long count = 0;
    for (std::size_t b = 0; b <= kBuckets.size(); ++b) count += load(paths_[p].buckets[b]);
    if (count == 0) continue;
    unsigned long long cumulative = 0;
    // The buckets are stored apart, but the format wants running totals: stored counts 3, 2, 0 are
    // printed as 3, 5, 5.
    for (std::size_t b = 0; b <= kBuckets.size(); ++b) {
      cumulative += load(paths_[p].buckets[b]);
      if (b < kBuckets.size()) {
        add("rungrush_request_duration_seconds_bucket{path=\"%s\",le=\"%g\"} %llu\n", kPaths[p].data(), kBuckets[b],
            cumulative);
      } else {
        add("rungrush_request_duration_seconds_bucket{path=\"%s\",le=\"+Inf\"} %llu\n", kPaths[p].data(), cumulative);
      }
    }
    add("rungrush_request_duration_seconds_sum{path=\"%s\"} %.6f\n", kPaths[p].data(),
        static_cast<double>(load(paths_[p].micros)) / 1e6);
    add("rungrush_request_duration_seconds_count{path=\"%s\"} %llu\n", kPaths[p].data(), count);
  }
  out += "# HELP rungrush_store_errors_total Store calls that failed.\n# TYPE rungrush_store_errors_total counter\n";
  add("rungrush_store_errors_total %llu\n", load(storeErrors));
  out += "# HELP rungrush_list_builds_total Score lists built from the store.\n";
  out += "# TYPE rungrush_list_builds_total counter\n";
  add("rungrush_list_builds_total %llu\n", load(listBuilds));
  out += "# HELP rungrush_store_queue_depth Store jobs waiting for a store thread.\n";
  out += "# TYPE rungrush_store_queue_depth gauge\n";
  add("rungrush_store_queue_depth %zu\n", queueDepth);
  out += "# HELP rungrush_open_connections Client connections open now.\n# TYPE rungrush_open_connections gauge\n";
  add("rungrush_open_connections %lld\n", static_cast<long long>(openConnections.load(std::memory_order_relaxed)));
  out += "# HELP rungrush_connections_shed_total Idle connections closed to keep room for new ones.\n";
  out += "# TYPE rungrush_connections_shed_total counter\n";
  add("rungrush_connections_shed_total %llu\n", load(connectionsShed));
  out += "# HELP rungrush_connections_refused_total Connections closed at once: their address had too many.\n";
  out += "# TYPE rungrush_connections_refused_total counter\n";
  add("rungrush_connections_refused_total %llu\n", load(connectionsRefused));
  out += "# HELP rungrush_ready 1 while the store takes writes.\n# TYPE rungrush_ready gauge\n";
  add("rungrush_ready %d\n", ready ? 1 : 0);
  return out;
}

}  // namespace rr
