#include "server/LogSampler.h"

#include "engine/core/Log.h"

namespace rr {

namespace {
// Kinds are few (a status and a path, an error's text), but error texts may carry
// values: past this many the table starts again.
constexpr std::size_t kMaxKinds = 1000;
}  // namespace

LogSampler::LogSampler(Out out, std::chrono::milliseconds period) : out_(std::move(out)), period_(period) {}

void LogSampler::Report(const std::string& kind, Kind& k) {
  if (k.held == 0) return;
  out_(Str(kind, ": ", k.held, " more like it in ",
           std::chrono::duration_cast<std::chrono::milliseconds>(period_).count(), " ms, not written"));
  k.held = 0;
}

void LogSampler::Write(std::string_view kind, std::string_view line, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (kinds_.size() >= kMaxKinds && !kinds_.count(std::string(kind))) {
    for (auto& [name, k] : kinds_) Report(name, k);
    kinds_.clear();
  }
  auto [it, fresh] = kinds_.try_emplace(std::string(kind), Kind{now, 0});
  Kind& k = it->second;
  if (!fresh && now - k.since < period_) {
    ++k.held;
    return;
  }
  Report(it->first, k);
  k.since = now;
  out_(line);
}

void LogSampler::Flush(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    if (now - it->second.since < period_) {
      ++it;
      continue;
    }
    Report(it->first, it->second);
    // A kind quiet for a while is forgotten; its next line is written at once anyway.
    it = now - it->second.since > 10 * period_ ? kinds_.erase(it) : std::next(it);
  }
}

}  // namespace rr
