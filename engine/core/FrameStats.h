#pragma once
// Frame times by phase: the scene's update, render submission, the wait in the
// buffer swap, and update plus render (the game's own CPU time). Each phase keeps
// its times in fixed log-scaled buckets, so adding a frame never allocates and an
// hour's run needs the memory of a second's. Percentiles are good to the bucket
// width (1/64, about 1.6 %); the worst frame is exact.
#include <array>
#include <cstdint>
#include <cstdio>

namespace rr {

enum class FramePhase { Update, Render, Swap, Game };

class FrameStats {
 public:
  static constexpr int kPhases = 4;

  // Seconds, over the frames added.
  struct Summary {
    long long frames = 0;
    double p50 = 0, p99 = 0, worst = 0;
  };

  // One shown frame's phases in seconds; a negative swap means there was none
  // (headless), and the swap phase then counts no frame.
  void Add(double update, double render, double swap = -1);
  Summary Of(FramePhase phase) const;
  long long frames() const { return series_[0].count; }
  void Reset();

  // The table `--stats` prints: p50, p99 and worst in milliseconds per phase.
  void Print(std::FILE* out) const;

  static const char* Name(FramePhase phase);

 private:
  struct Series {
    static constexpr int kSub = 64;               // buckets per power of two
    static constexpr int kBuckets = 35 * kSub;    // up to 2^40 ns, about 18 minutes
    std::array<uint32_t, kBuckets> buckets{};
    long long count = 0;
    uint64_t worst = 0;
    uint64_t best = UINT64_MAX;
    void Add(uint64_t ns);
    double Quantile(double q) const;  // seconds
  };
  std::array<Series, kPhases> series_{};
};

}  // namespace rr
