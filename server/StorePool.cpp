/*
 * Runs queued jobs on a fixed set of threads. Submitters push under the mutex and wake one worker,
 * which takes the oldest job. Stop sets stopping_, which closes the queue to new jobs, then joins
 * the workers once they have drained it.
 */
#include "server/StorePool.h"

#include <algorithm>

namespace rr {

StorePool::StorePool(int threadCount, std::size_t queueLimit)
    : threads(std::max(1, threadCount)), limit(std::max<std::size_t>(1, queueLimit)) {
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Loop(); });
}

StorePool::~StorePool() { Stop(); }

bool StorePool::TrySubmit(Work&& work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= limit) return false;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return true;
}

void StorePool::Submit(Work&& work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

std::size_t StorePool::Depth() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void StorePool::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  // Every idle worker must wake to see stopping_, or the join below would never return.
  wake_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void StorePool::Loop() {
  for (;;) {
    Work work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything queued has run
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so a slow job holds up neither submitters nor the other
    // workers.
    work();
  }
}

}  // namespace rr
