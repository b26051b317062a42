/*
 * Turns phase times into whole nanoseconds, counts them in log-scaled buckets and reads
 * percentiles back by walking the counts. Add feeds the series, Of summarises one and Print
 * tabulates all four. BucketOf and MiddleOf are inverses and must change together, along with kSub
 * and kBuckets.
 */
#include "engine/core/FrameStats.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace rr {
namespace {

constexpr int kSubBits = 6;  // log2 of Series::kSub

// Below 64 ns each value has its own bucket; above, the top bit picks a group of 64 and the next
// six bits the place in it. For 200, e is 7 and sub is 36, giving bucket 2 * 64 + 36 = 164.
int BucketOf(uint64_t ns) {
  if (ns < (1u << kSubBits)) return static_cast<int>(ns);
  const int e = std::bit_width(ns) - 1;  // >= kSubBits
  const int sub = static_cast<int>((ns >> (e - kSubBits)) & ((1u << kSubBits) - 1));
  return (e - kSubBits + 1) * (1 << kSubBits) + sub;
}

// The middle of a bucket's range, in nanoseconds.
double MiddleOf(int bucket) {
  if (bucket < (1 << kSubBits)) return bucket;
  // Undoes BucketOf: bucket 164 gives e 7, sub 36 and width 2, so the middle is (100 + 0.5) * 2 =
  // 201.
  const int e = bucket / (1 << kSubBits) + kSubBits - 1;
  const int sub = bucket % (1 << kSubBits);
  const double width = std::ldexp(1.0, e - kSubBits);
  return (static_cast<double>((1 << kSubBits) + sub) + 0.5) * width;
}

uint64_t Nanoseconds(double seconds) {
  // Written as a negation so that NaN also becomes 0.
  if (!(seconds > 0)) return 0;
  return static_cast<uint64_t>(std::llround(std::min(seconds, 1e6) * 1e9));
}

}  // namespace

void FrameStats::Series::Add(uint64_t ns) {
  // Times of 2^40 ns or more share the last bucket.
  const int b = std::min(BucketOf(ns), kBuckets - 1);
  ++buckets[static_cast<size_t>(b)];
  ++count;
  worst = std::max(worst, ns);
  best = std::min(best, ns);
}

double FrameStats::Series::Quantile(double q) const {
  if (count == 0) return 0;
  // The smallest time at or above which lies no more than 1 - q of the frames.
  const long long rank = std::max<long long>(1, static_cast<long long>(std::ceil(q * static_cast<double>(count))));
  // With 5 frames and q 0.5 the rank is 3, so the walk stops at the bucket holding the third
  // shortest time.
  long long seen = 0;
  for (int b = 0; b < kBuckets; ++b) {
    seen += buckets[static_cast<size_t>(b)];
    if (seen >= rank) {
      // A bucket's middle can lie outside the times seen: a lone frame of 200 ns would read 201
      // without the clamp.
      const double ns = std::clamp(MiddleOf(b), static_cast<double>(best), static_cast<double>(worst));
      return ns * 1e-9;
    }
  }
  return static_cast<double>(worst) * 1e-9;
}

void FrameStats::Add(double update, double render, double swap) {
  const uint64_t u = Nanoseconds(update), r = Nanoseconds(render);
  series_[static_cast<size_t>(FramePhase::Update)].Add(u);
  series_[static_cast<size_t>(FramePhase::Render)].Add(r);
  // Summed per frame, since percentiles of the two phases do not add up.
  series_[static_cast<size_t>(FramePhase::Game)].Add(u + r);
  if (swap >= 0) series_[static_cast<size_t>(FramePhase::Swap)].Add(Nanoseconds(swap));
}

FrameStats::Summary FrameStats::Of(FramePhase phase) const {
  const Series& s = series_[static_cast<size_t>(phase)];
  if (s.count == 0) return {};
  return {s.count, s.Quantile(0.5), s.Quantile(0.99), static_cast<double>(s.worst) * 1e-9};
}

void FrameStats::Reset() { series_ = {}; }

const char* FrameStats::Name(FramePhase phase) {
  switch (phase) {
    case FramePhase::Update: return "update";
    case FramePhase::Render: return "render submission";
    case FramePhase::Swap: return "swap wait";
    case FramePhase::Game: return "update + render";
  }
  return "";
}

void FrameStats::Print(std::FILE* out) const {
  char head[64];
  std::snprintf(head, sizeof head, "frame times (ms), %lld frames", frames());
  std::fprintf(out, "%-30s %9s %9s %9s\n", head, "p50", "p99", "worst");
  for (const FramePhase p : {FramePhase::Update, FramePhase::Render, FramePhase::Swap, FramePhase::Game}) {
    const Summary s = Of(p);
    if (s.frames == 0) {
      std::fprintf(out, "  %-28s %9s %9s %9s\n", Name(p), "-", "-", "-");
    } else {
      std::fprintf(out, "  %-28s %9.3f %9.3f %9.3f\n", Name(p), s.p50 * 1e3, s.p99 * 1e3, s.worst * 1e3);
    }
  }
  std::fflush(out);
}

}  // namespace rr
