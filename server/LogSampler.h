#pragma once
// Keeps floods out of the log: of the lines of one kind, the first in each period
// is written and the rest are counted; the count goes out as one line when the
// period is over. A kind is what makes lines alike, e.g. "429 POST /x" or an
// error's text.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace rr {

class LogSampler {
 public:
  using Clock = std::chrono::steady_clock;
  using Out = std::function<void(std::string_view line)>;

  LogSampler(Out out, std::chrono::milliseconds period = std::chrono::seconds(1));

  // Writes `line` through `out`, or counts it when a line of `kind` went out
  // less than a period ago.
  void Write(std::string_view kind, std::string_view line, Clock::time_point now = Clock::now());
  // Writes the counts of kinds whose period is over; call it now and then.
  void Flush(Clock::time_point now = Clock::now());

 private:
  struct Kind {
    Clock::time_point since;
    std::uint64_t held = 0;
  };
  void Report(const std::string& kind, Kind& k);

  Out out_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::unordered_map<std::string, Kind> kinds_;
};

}  // namespace rr
