/*
 * Gives each key a token count that grows with elapsed time and drops by one per allowed call.
 * Buckets are topped up only when looked at, so no timer is needed. One mutex covers the map for
 * Allow, Peek and RetryAfter.
 */
#include "server/RateLimiter.h"

#include <algorithm>
#include <cmath>

namespace rr {

namespace {
constexpr std::size_t kPruneAt = 100000;
}

// A burst below 1 is raised to 1, otherwise no bucket could ever hold the whole token Allow asks
// for.
RateLimiter::RateLimiter(double rate, double burst) : rate_(rate), burst_(std::max(1.0, burst)) {}

void RateLimiter::Refill(Bucket& b, Clock::time_point now) const {
  double elapsed = std::chrono::duration<double>(now - b.last).count();
  b.tokens = std::min(burst_, b.tokens + std::max(0.0, elapsed) * rate_);
  b.last = now;
}

bool RateLimiter::Allow(std::string_view address, Clock::time_point now) {
  if (rate_ <= 0) return true;
  std::lock_guard lock(mutex_);
  if (buckets_.size() > kPruneAt) Prune(now);
  auto [it, fresh] = buckets_.try_emplace(std::string(address), Bucket{burst_, now});
  Bucket& b = it->second;
  if (!fresh) Refill(b, now);
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

bool RateLimiter::Peek(std::string_view address, Clock::time_point now) {
  if (rate_ <= 0) return true;
  std::lock_guard lock(mutex_);
  auto it = buckets_.find(std::string(address));
  if (it == buckets_.end()) return true;
  Refill(it->second, now);
  return it->second.tokens >= 1;
}

int RateLimiter::RetryAfter(std::string_view address, Clock::time_point now) {
  if (rate_ <= 0) return 1;
  std::lock_guard lock(mutex_);
  auto it = buckets_.find(std::string(address));
  if (it == buckets_.end()) return 1;
  Refill(it->second, now);
  double missing = 1 - it->second.tokens;
  // Rounded up so that the token is there by then: 0.25 tokens at 0.5 per second lack 0.75, which
  // takes 1.5 s and gives 2.
  return std::max(1, static_cast<int>(std::ceil(missing / rate_)));
}

// Call with mutex_ held, as Allow does; locking it again here would deadlock.
void RateLimiter::Prune(Clock::time_point now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    double elapsed = std::chrono::duration<double>(now - it->second.last).count();
    it = it->second.tokens + elapsed * rate_ >= burst_ ? buckets_.erase(it) : std::next(it);
  }
}

}  // namespace rr
