#pragma once
// One line per answered request, written to stderr in batches by a thread of its
// own: a network thread only appends to a buffer that is its alone, so logging
// costs no shared lock and no system call per request. Refusals (status 400 and
// up) are sampled: a flood of them from one client is a few lines with counts.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/LogSampler.h"

namespace rr {

class AccessLog {
 public:
  // `slots`: one per thread that writes lines.
  explicit AccessLog(int slots);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void Line(int slot, std::string_view method, std::string_view path, int status, long long micros, bool delivered);
  // Writes what is buffered and ends the writer thread.
  void Stop();

 private:
  struct Slot {
    std::mutex mutex;
    std::string text;
    std::uint64_t dropped = 0;
  };
  void Append(Slot& slot, std::string_view line);
  void Flush();

  bool enabled_;
  std::vector<std::unique_ptr<Slot>> slots_;
  Slot sampled_;  // lines that passed the sampler, from any thread
  LogSampler sampler_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace rr
