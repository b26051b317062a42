#pragma once
// A token bucket per client address: `rate` per second, up to `burst` at once.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace rr {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // rate <= 0: everything is allowed.
  RateLimiter(double rate, double burst);

  // `address` is any stable key for the client (its address bytes).
  bool Allow(std::string_view address, Clock::time_point now = Clock::now());
  // Whether Allow would say yes, without taking anything.
  bool Peek(std::string_view address, Clock::time_point now = Clock::now());
  // Seconds until Allow would say yes again, at least 1.
  int RetryAfter(std::string_view address, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  void Refill(Bucket& b, Clock::time_point now) const;
  // Forgets addresses whose bucket has refilled: they behave as new ones.
  void Prune(Clock::time_point now);

  double rate_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace rr
