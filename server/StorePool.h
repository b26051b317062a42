#pragma once
// Store work off the network threads: a few threads and one bounded queue, so a
// stalled store fills the queue (and is answered 503 at once) instead of freezing
// the loops that answer the seed and the health checks.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rr {

class StorePool {
 public:
  using Work = std::function<void()>;

  StorePool(int threads, std::size_t limit);
  ~StorePool();
  StorePool(const StorePool&) = delete;
  StorePool& operator=(const StorePool&) = delete;

  // Queues `work` unless `limit` jobs are already waiting; `work` is left as it
  // was when refused.
  bool TrySubmit(Work&& work);
  // Queues regardless of the limit; for the few jobs that must not be lost.
  void Submit(Work&& work);
  // Jobs waiting, not counting the ones running.
  std::size_t Depth();
  // Runs what is queued, then ends the threads. Later submissions are refused.
  void Stop();

  const int threads;
  const std::size_t limit;

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace rr
