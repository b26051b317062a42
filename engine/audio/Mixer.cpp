#include "engine/audio/Mixer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/audio/Fft.h"
#include "engine/core/Bits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// x86-64 builds carry eight-lane versions of the hot loops for processors that have
// them, picked when the mixer starts.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RR_MIX_WIDE 1
#include <immintrin.h>
#endif

namespace rr {
namespace detail {

// One voice. The main thread writes the parameters and a request word; the audio
// thread answers through the status word. Neither ever waits for the other.
struct Slot {
  std::atomic<const AudioClip*> clip{nullptr};
  std::atomic<float> pitch{1.0f};
  std::atomic<float> volume{1.0f};
  std::atomic<float> pan{0.0f};
  std::atomic<bool> loop{false};
  // (request count << 1) | 1 for Play, | 0 for Stop. Only the latest request
  // matters, so Stop then Play before the audio thread runs is a restart.
  std::atomic<std::uint32_t> request{0};
  // (count of the request last applied << 1) | playing.
  std::atomic<std::uint32_t> status{0};

  // Audio thread only.
  std::uint32_t seen = 0;
  double position = 0.0;  // in clip frames
  bool playing = false;

  // Main thread only: keeps the clip alive while the audio thread may read it.
  AudioClipPtr held;
  bool inUse = false;
};

struct MixerState {
  static constexpr std::size_t kRingSize = 1u << 15;  // left-channel history for the spectrum

  explicit MixerState(int rate, bool wideLoops)
      : sampleRate(rate), rampFrames(std::max(1, rate / 200)), wide(wideLoops) {}

  const int sampleRate;
  const int rampFrames;
  const bool wide;  // the eight-lane loops run here
  std::array<Slot, Mixer::kMaxVoices> slots;
  // Slots ever handed out: the audio thread looks no further. Raised only after the
  // slot's fields are set.
  std::atomic<int> slotsUsed{0};

  // Master gain. Written by the main thread, ramped by the audio thread.
  std::atomic<float> volumeDb{0.0f};
  float gain = 1.0f;  // audio thread: current linear gain
  bool rendered = false;  // audio thread: a block has gone out
  float rampTarget = 1.0f;
  float rampStep = 0.0f;
  int rampLeft = 0;

  // Output history, one atomic per sample so the reader never sees a torn value.
  std::array<std::atomic<float>, kRingSize> ring{};
  std::atomic<std::uint64_t> written{0};
  // Whether blocks go into the ring, and the first sample of the history kept since
  // it last was off: GetSpectrum reads nothing older.
  std::atomic<bool> keepHistory{true};
  std::atomic<std::uint64_t> keptFrom{0};
  // Audio thread: zeros written last, at most kRingSize. Once the whole ring is zero,
  // silence need not be written again.
  std::size_t ringZeros = 0;
  // Renders finished; tells the main thread when a replaced clip is no longer read.
  std::atomic<std::uint64_t> renders{0};

  // Main thread only.
  struct Retired {
    AudioClipPtr clip;
    std::uint64_t renderMark;
  };
  std::vector<Retired> retired;
  bool closed = false;  // the Mixer is gone: nothing renders any more

  // Main thread only: the spectrum's FFT plan and buffers for the current bin count.
  int planBins = 0;
  std::unique_ptr<RealFft> plan;
  std::vector<float> window;
  std::vector<float> frame;
  std::vector<std::complex<float>> bins;
  float windowSum = 1.0f;

  // Swaps the clip a slot reads; the old one is freed once a render that started
  // after the swap has finished.
  void SetSlotClip(Slot& slot, AudioClipPtr clip) {
    slot.clip.store(clip.get(), std::memory_order_seq_cst);
    AudioClipPtr old = std::exchange(slot.held, std::move(clip));
    const std::uint64_t now = renders.load(std::memory_order_seq_cst);
    std::erase_if(retired, [now](const Retired& r) { return now > r.renderMark; });
    if (old && !closed) retired.push_back({std::move(old), now});
  }

  void Request(Slot& slot, bool play) {
    const std::uint32_t r = slot.request.load(std::memory_order_relaxed);
    slot.request.store((((r >> 1) + 1) << 1) | (play ? 1u : 0u), std::memory_order_release);
  }
};

}  // namespace detail

namespace {

constexpr float kKnee = 0.75f;

// Linear up to the knee, then a tanh curve that meets it with the same slope and
// approaches 1, so loud sums squash instead of wrapping.
inline float SoftClip(float x) {
  const float a = std::fabs(x);
  if (a <= kKnee) return x;
  if (std::isnan(a)) return 0.0f;
  const float y = kKnee + (1.0f - kKnee) * std::tanh((a - kKnee) / (1.0f - kKnee));
  return x < 0.0f ? -y : y;
}

// out[i] = SoftClip(out[i] * gain) over [first, last); a zero gain gives exact
// silence, also for NaN or infinite input. Most blocks stay below the knee: they
// are only scaled, eight at a time in a loop the compiler turns into vector code.
void ApplyGain(float* first, float* last, float gain) {
  if (gain == 0.0f) {
    std::fill(first, last, 0.0f);
    return;
  }
  // A magnitude above the knee, infinite or NaN has bits above the knee's: their
  // difference with the knee's is then negative.
  constexpr std::int32_t kKneeBits = BitCast<std::int32_t>(kKnee);
  const std::size_t n = static_cast<std::size_t>(last - first);
  std::int32_t lanes[8] = {};
  std::size_t i = 0;
#if defined(__SSE2__)
  {
    const __m128 g = _mm_set1_ps(gain);
    const __m128i knee = _mm_set1_epi32(kKneeBits), magnitude = _mm_set1_epi32(0x7fffffff);
    __m128i above = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
      const __m128 x = _mm_mul_ps(_mm_loadu_ps(first + i), g);
      _mm_storeu_ps(first + i, x);
      above = _mm_or_si128(above, _mm_sub_epi32(knee, _mm_and_si128(_mm_castps_si128(x), magnitude)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), above);
  }
#endif
  for (; i + 8 <= n; i += 8) {
    for (std::size_t j = 0; j < 8; ++j) {
      const float x = first[i + j] * gain;
      first[i + j] = x;
      lanes[j] |= kKneeBits - (BitCast<std::int32_t>(x) & 0x7fffffff);
    }
  }
  std::int32_t over = 0;
  for (std::int32_t lane : lanes) over |= lane;
  for (; i < n; ++i) {
    const float x = first[i] * gain;
    first[i] = x;
    over |= kKneeBits - (BitCast<std::int32_t>(x) & 0x7fffffff);
  }
  if (over >= 0) return;
  for (i = 0; i < n; ++i) first[i] = SoftClip(first[i]);
}

// Rounding in a voice's blend, its gains, the sums of up to kMaxVoices voices and the
// master gain stays far below this share of a sample.
constexpr float kReachMargin = 1.001f;

// out[i] *= gain over [first, last): ApplyGain when no sample can reach the knee.
void Scale(float* first, float* last, float gain) {
  std::size_t i = 0;
  const std::size_t n = static_cast<std::size_t>(last - first);
#if defined(__SSE2__)
  const __m128 g = _mm_set1_ps(gain);
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(first + i, _mm_mul_ps(_mm_loadu_ps(first + i), g));
#endif
  for (; i < n; ++i) first[i] *= gain;
}

inline float DbToGain(float db) {
  return db <= Mixer::kSilenceDb ? 0.0f : std::pow(10.0f, db / 20.0f);
}

// The two sides' gains of a voice at `pan`: the far side falls off linearly.
inline void PanGains(float volume, float pan, float& left, float& right) {
  left = volume * std::min(1.0f, 1.0f - pan);
  right = volume * std::min(1.0f, 1.0f + pan);
}

// Frames read and mixed in at a time.
constexpr int kPiece = 64;

// Reads m interpolated frames from pos on into piece (mono: one float a frame,
// stereo: two). Clamp guards the frame after the last against rounding near the end.
template <bool Stereo, bool Clamp>
double ReadPiece(const float* data, int n, double pos, double step, float* piece, int m) {
  int i = 0;
  for (; i < m; ++i) {
    const int a = static_cast<int>(pos);
    const int b = Clamp ? std::min(a + 1, n - 1) : a + 1;
    const float t = static_cast<float>(pos - a);
    if constexpr (Stereo) {
      const float* pa = data + 2 * a;
      const float* pb = data + 2 * b;
      piece[2 * i] = pa[0] + (pb[0] - pa[0]) * t;
      piece[2 * i + 1] = pa[1] + (pb[1] - pa[1]) * t;
    } else {
      piece[i] = data[a] + (data[b] - data[a]) * t;
    }
    pos += step;
  }
  return pos;
}

// out = v or out += v: a block's first voice writes its samples where the others add
// theirs. Adding to +0 gives the same bits (-0 becomes +0, as it did on a zeroed block).
template <bool First>
inline void MixIn(float& out, float v) {
  if constexpr (First) {
    out = 0.0f + v;
  } else {
    out += v;
  }
}

// A position and step on a grid of 2^-31 frames, below 2^22 frames: every running sum
// of them is exact, so the k-th frame's position is pos + k × step however it is
// worked out, and frames can be taken in any grouping with the bits of the one-by-one sum.
constexpr double kGrid = 2147483648.0;
constexpr int kGridTop = 1 << 22;

// How many frames from pos on can be read on the grid, each a whole frame before the
// clip's last (room to spare beyond any rounding); 0 when pos or step is off the grid.
int GridFrames(int n, double pos, double step, int count) {
  if (n > kGridTop || !(pos >= 0.0) || !(step >= 0.0)) return 0;
  const double room = (n - 2) - pos;
  if (!(room > 0.0)) return 0;
  const double p = pos * kGrid, q = step * kGrid;
  if (p != static_cast<double>(static_cast<std::int64_t>(p)) || q != static_cast<double>(static_cast<std::int64_t>(q))) {
    return 0;
  }
  if (step == 0.0) return count;
  const double fit = room / step;
  return fit > count + 1.0 ? count : std::max(0, static_cast<int>(fit) - 1);
}

// Pitch 1 from a whole frame of a clip with finite samples: every blend weight is 0,
// which leaves each sample as it is (but for the sign of a zero, which adding into
// the block drops), so the samples are panned straight in.
template <bool First>
void MixMonoUnpitched(const float* data, float gl, float gr, float* out, int count) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 left = _mm_set1_ps(gl), right = _mm_set1_ps(gr);
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(data + i);
    const __m128 l = _mm_mul_ps(v, left), r = _mm_mul_ps(v, right);
    float* o = out + 2 * i;
    const __m128 base0 = First ? _mm_setzero_ps() : _mm_loadu_ps(o);
    const __m128 base1 = First ? _mm_setzero_ps() : _mm_loadu_ps(o + 4);
    _mm_storeu_ps(o, _mm_add_ps(base0, _mm_unpacklo_ps(l, r)));
    _mm_storeu_ps(o + 4, _mm_add_ps(base1, _mm_unpackhi_ps(l, r)));
  }
#endif
  for (; i < count; ++i) {
    MixIn<First>(out[2 * i], data[i] * gl);
    MixIn<First>(out[2 * i + 1], data[i] * gr);
  }
}

// The first Lanes frames' positions on the grid as whole frames and 31-bit fractions,
// and the step of Lanes frames split the same way.
template <int Lanes>
struct GridLanes {
  static constexpr std::int64_t kFrac = (std::int64_t{1} << 31) - 1;
  alignas(32) std::int32_t whole[Lanes], frac[Lanes];
  std::int32_t wholeStep, fracStep;
  GridLanes(double pos, double step) {
    const std::int64_t p = static_cast<std::int64_t>(pos * kGrid), q = static_cast<std::int64_t>(step * kGrid);
    for (int k = 0; k < Lanes; ++k) {
      whole[k] = static_cast<std::int32_t>((p + k * q) >> 31);
      frac[k] = static_cast<std::int32_t>((p + k * q) & kFrac);
    }
    wholeStep = static_cast<std::int32_t>((Lanes * q) >> 31);
    fracStep = static_cast<std::int32_t>((Lanes * q) & kFrac);
  }
};

#if defined(__SSE2__)
// count (a multiple of 4) frames on the grid: positions as 31-bit fixed point, four
// at a time, whole frames and fractions apart. A fraction as a float is the same
// rounding of the same value as pos - a in doubles.
template <bool First>
void MixMonoOnGrid(const float* data, double pos, double step, float gl, float gr, float* out, int count) {
  const GridLanes<4> g(pos, step);
  __m128i ia = _mm_load_si128(reinterpret_cast<const __m128i*>(g.whole));
  __m128i fr = _mm_load_si128(reinterpret_cast<const __m128i*>(g.frac));
  const __m128i wholeStep = _mm_set1_epi32(g.wholeStep);
  const __m128i fracStep = _mm_set1_epi32(g.fracStep);
  const __m128i fracMask = _mm_set1_epi32(static_cast<std::int32_t>(g.kFrac));
  const __m128 unit = _mm_set1_ps(0x1p-31f);
  const __m128 left = _mm_set1_ps(gl), right = _mm_set1_ps(gr);
  // A frame and the next are read as one pair.
  auto pair = [data](std::uint32_t a) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(data + a))); };
  for (int i = 0; i < count; i += 4) {
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(fr), unit);
    alignas(16) std::uint32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), ia);
    const __m128 lo01 = _mm_unpacklo_ps(pair(at[0]), pair(at[1])), lo23 = _mm_unpacklo_ps(pair(at[2]), pair(at[3]));
    const __m128 va = _mm_movelh_ps(lo01, lo23), vb = _mm_movehl_ps(lo23, lo01);
    const __m128 v = _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(vb, va), t));
    const __m128 l = _mm_mul_ps(v, left), r = _mm_mul_ps(v, right);
    float* o = out + 2 * i;
    const __m128 base0 = First ? _mm_setzero_ps() : _mm_loadu_ps(o);
    const __m128 base1 = First ? _mm_setzero_ps() : _mm_loadu_ps(o + 4);
    _mm_storeu_ps(o, _mm_add_ps(base0, _mm_unpacklo_ps(l, r)));
    _mm_storeu_ps(o + 4, _mm_add_ps(base1, _mm_unpackhi_ps(l, r)));
    // A fraction that reaches 2^31 carries into the whole frames: its sign bit is set.
    fr = _mm_add_epi32(fr, fracStep);
    ia = _mm_sub_epi32(_mm_add_epi32(ia, wholeStep), _mm_srai_epi32(fr, 31));
    fr = _mm_and_si128(fr, fracMask);
  }
}
#endif

#if defined(RR_MIX_WIDE)
bool HasWideLoops() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Eight frames of the block from l and r, interleaved.
__attribute__((target("avx2"))) inline void StoreFrames8(float* o, __m256 l, __m256 r, bool first) {
  const __m256 lo = _mm256_unpacklo_ps(l, r), hi = _mm256_unpackhi_ps(l, r);
  const __m256 f0 = _mm256_permute2f128_ps(lo, hi, 0x20), f1 = _mm256_permute2f128_ps(lo, hi, 0x31);
  const __m256 base0 = first ? _mm256_setzero_ps() : _mm256_loadu_ps(o);
  const __m256 base1 = first ? _mm256_setzero_ps() : _mm256_loadu_ps(o + 8);
  _mm256_storeu_ps(o, _mm256_add_ps(base0, f0));
  _mm256_storeu_ps(o + 8, _mm256_add_ps(base1, f1));
}

// MixMonoUnpitched eight frames at a time; returns the frames done.
template <bool First>
__attribute__((target("avx2"))) int MixMonoUnpitchedWide(const float* data, float gl, float gr, float* out, int count) {
  const __m256 left = _mm256_set1_ps(gl), right = _mm256_set1_ps(gr);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 v = _mm256_loadu_ps(data + i);
    StoreFrames8(out + 2 * i, _mm256_mul_ps(v, left), _mm256_mul_ps(v, right), First);
  }
  return i;
}

// MixMonoOnGrid eight frames at a time (count a multiple of 8). The pairs are read
// one by one: gather instructions are slower on some processors.
template <bool First>
__attribute__((target("avx2"))) void MixMonoOnGridWide(const float* data, double pos, double step, float gl, float gr,
                                                      float* out, int count) {
  const GridLanes<8> g(pos, step);
  __m256i ia = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.whole));
  __m256i fr = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.frac));
  const __m256i wholeStep = _mm256_set1_epi32(g.wholeStep);
  const __m256i fracStep = _mm256_set1_epi32(g.fracStep);
  const __m256i fracMask = _mm256_set1_epi32(static_cast<std::int32_t>(g.kFrac));
  const __m256 unit = _mm256_set1_ps(0x1p-31f);
  const __m256 left = _mm256_set1_ps(gl), right = _mm256_set1_ps(gr);
  for (int i = 0; i < count; i += 8) {
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(fr), unit);
    alignas(32) std::uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), ia);
    // Frames k and k + 1 side by side: (a_k, b_k, a_k+1, b_k+1).
    auto pairs = [data](std::uint32_t k0, std::uint32_t k1) {
      const __m128 lo = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(data + k0)));
      return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(data + k1));
    };
    const __m256 p0 = _mm256_set_m128(pairs(at[4], at[5]), pairs(at[0], at[1]));
    const __m256 p1 = _mm256_set_m128(pairs(at[6], at[7]), pairs(at[2], at[3]));
    const __m256 va = _mm256_shuffle_ps(p0, p1, 0x88), vb = _mm256_shuffle_ps(p0, p1, 0xdd);
    const __m256 v = _mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(vb, va), t));
    StoreFrames8(out + 2 * i, _mm256_mul_ps(v, left), _mm256_mul_ps(v, right), First);
    fr = _mm256_add_epi32(fr, fracStep);
    ia = _mm256_sub_epi32(_mm256_add_epi32(ia, wholeStep), _mm256_srai_epi32(fr, 31));
    fr = _mm256_and_si256(fr, fracMask);
  }
}
#endif

// The frames of a mono run that need no one-by-one position: returns how many were
// mixed and moves pos past them. A voice with both gains 0 and finite samples adds
// only zeros, so nothing is read.
template <bool First>
int MixMonoFast(const float* data, int n, double& pos, double step, float gl, float gr, bool finite, bool wide,
                float* out, int count) {
  int k = GridFrames(n, pos, step, count);
  if (k == 0) return 0;
  (void)wide;  // only x86-64 has the wide loops
  if (finite && gl == 0.0f && gr == 0.0f) {
    if (First) std::memset(out, 0, 2 * static_cast<std::size_t>(k) * sizeof(float));
  } else if (finite && step == 1.0 && pos == static_cast<double>(static_cast<int>(pos))) {
    const float* from = data + static_cast<int>(pos);
    int done = 0;
#if defined(RR_MIX_WIDE)
    if (wide) done = MixMonoUnpitchedWide<First>(from, gl, gr, out, k);
#endif
    MixMonoUnpitched<First>(from + done, gl, gr, out + 2 * done, k - done);
  } else {
#if defined(RR_MIX_WIDE)
    if (wide) {
      k &= ~7;
      MixMonoOnGridWide<First>(data, pos, step, gl, gr, out, k);
      pos += k * step;
      return k;
    }
#endif
#if defined(__SSE2__)
    k &= ~3;
    MixMonoOnGrid<First>(data, pos, step, gl, gr, out, k);
#else
    return 0;
#endif
  }
  pos += k * step;
  return k;
}

// Adds count frames starting at pos, all of which lie before the clip's last frame
// (but for rounding), so no end or loop checks are needed inside.
template <bool Stereo, bool First>
double MixRun(const float* data, int n, double pos, double step, float gl, float gr, bool finite, bool wide,
              float* out, int count) {
  int done = 0;
  if constexpr (!Stereo) done = MixMonoFast<First>(data, n, pos, step, gl, gr, finite, wide, out, count);
#if defined(__SSE2__)
  if constexpr (!Stereo) {
    // Well before the end (a whole frame to spare beyond any rounding), four frames
    // at a time straight into the block: the positions are a running sum, worked out
    // one by one, and the rest is the same sums in vector code. A frame and the next
    // are read as one pair.
    const __m128 left = _mm_set1_ps(gl), right = _mm_set1_ps(gr);
    auto pair = [data](int a) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(data + a))); };
    for (; done + 4 <= count && pos + 5 * step < n - 2; done += 4) {
      const double p0 = pos, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
      pos = p3 + step;
      const __m128d d01 = _mm_set_pd(p1, p0), d23 = _mm_set_pd(p3, p2);
      const __m128i i01 = _mm_cvttpd_epi32(d01), i23 = _mm_cvttpd_epi32(d23);
      const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(d01, _mm_cvtepi32_pd(i01))),
                                     _mm_cvtpd_ps(_mm_sub_pd(d23, _mm_cvtepi32_pd(i23))));
      const __m128 q0 = pair(_mm_cvtsi128_si32(i01)), q1 = pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(i01, 1)));
      const __m128 q2 = pair(_mm_cvtsi128_si32(i23)), q3 = pair(_mm_cvtsi128_si32(_mm_shuffle_epi32(i23, 1)));
      const __m128 lo01 = _mm_unpacklo_ps(q0, q1), lo23 = _mm_unpacklo_ps(q2, q3);
      const __m128 va = _mm_movelh_ps(lo01, lo23), vb = _mm_movehl_ps(lo23, lo01);
      const __m128 v = _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(vb, va), t));
      const __m128 l = _mm_mul_ps(v, left), r = _mm_mul_ps(v, right);
      float* o = out + 2 * done;
      const __m128 base0 = First ? _mm_setzero_ps() : _mm_loadu_ps(o);
      const __m128 base1 = First ? _mm_setzero_ps() : _mm_loadu_ps(o + 4);
      _mm_storeu_ps(o, _mm_add_ps(base0, _mm_unpacklo_ps(l, r)));
      _mm_storeu_ps(o + 4, _mm_add_ps(base1, _mm_unpackhi_ps(l, r)));
    }
  }
#endif
  // Panning and adding in go over a whole piece at once, in vector code.
  float piece[2 * kPiece];
  for (; done < count; done += kPiece) {
    const int m = std::min(kPiece, count - done);
    // Well before the end (a whole frame to spare beyond any rounding) the guard is not needed.
    pos = pos + (m + 1) * step < n - 2 ? ReadPiece<Stereo, false>(data, n, pos, step, piece, m)
                                        : ReadPiece<Stereo, true>(data, n, pos, step, piece, m);
    float* o = out + 2 * done;
    int i = 0;
    if constexpr (Stereo) {
      for (; i + 2 <= m; i += 2) {
        MixIn<First>(o[2 * i], piece[2 * i] * gl);
        MixIn<First>(o[2 * i + 1], piece[2 * i + 1] * gr);
        MixIn<First>(o[2 * i + 2], piece[2 * i + 2] * gl);
        MixIn<First>(o[2 * i + 3], piece[2 * i + 3] * gr);
      }
      for (; i < m; ++i) {
        MixIn<First>(o[2 * i], piece[2 * i] * gl);
        MixIn<First>(o[2 * i + 1], piece[2 * i + 1] * gr);
      }
    } else {
      for (; i + 4 <= m; i += 4) {
        for (int j = 0; j < 4; ++j) {
          MixIn<First>(o[2 * (i + j)], piece[i + j] * gl);
          MixIn<First>(o[2 * (i + j) + 1], piece[i + j] * gr);
        }
      }
      for (; i < m; ++i) {
        MixIn<First>(o[2 * i], piece[i] * gl);
        MixIn<First>(o[2 * i + 1], piece[i] * gr);
      }
    }
  }
  return pos;
}

// Moves a voice on by a block without mixing it: what a muted mixer does, so that
// sounds still end (and IsPlaying turns false) when they would have.
void AdvanceVoice(detail::Slot& slot, const AudioClip& clip, int frames, int mixRate) {
  const int n = clip.Frames();
  if (n <= 0) {
    slot.playing = false;
    return;
  }
  const double step = static_cast<double>(slot.pitch.load(std::memory_order_relaxed)) * clip.SampleRate() / mixRate;
  double pos = slot.position + step * frames;
  if (pos >= n) {
    if (!slot.loop.load(std::memory_order_relaxed)) {
      slot.playing = false;
      pos = n;
    } else {
      pos = std::fmod(pos, static_cast<double>(n));
    }
  }
  slot.position = pos;
}

// Mixes a voice into the block. First: the block holds nothing yet; every frame is
// written, those after a one-shot's end with silence. Returns the most the voice can
// add to a sample's magnitude.
template <bool First>
float MixVoice(detail::Slot& slot, const AudioClip& clip, float* out, int frames, int mixRate, bool wide) {
  const float* data = clip.Data();
  const int n = clip.Frames();
  const bool loop = slot.loop.load(std::memory_order_relaxed);
  float gain[2];
  PanGains(slot.volume.load(std::memory_order_relaxed), slot.pan.load(std::memory_order_relaxed), gain[0], gain[1]);
  const double step = static_cast<double>(slot.pitch.load(std::memory_order_relaxed)) *
                      clip.SampleRate() / mixRate;
  const bool stereo = clip.Channels() == 2;
  const bool finite = clip.Peak() <= std::numeric_limits<float>::max();
  double pos = slot.position;
  int i = 0;
  if (n <= 0) {
    slot.playing = false;
  } else {
    while (i < frames) {
      if (pos >= n) {
        if (!loop) {
          slot.playing = false;
          break;
        }
        pos = std::fmod(pos, static_cast<double>(n));
      }
      const double room = (n - 1) - pos;
      if (room > 0.0) {
        // Frames that stay before the last clip frame.
        int run = frames - i;
        if (step > 0.0) run = static_cast<int>(std::min<double>(run, std::ceil(room / step)));
        pos = stereo ? MixRun<true, First>(data, n, pos, step, gain[0], gain[1], finite, wide, out + 2 * i, run)
                     : MixRun<false, First>(data, n, pos, step, gain[0], gain[1], finite, wide, out + 2 * i, run);
        i += run;
        continue;
      }
      // On the last frame: blend toward the first when looping, else hold it.
      const int a = n - 1;
      const int b = loop ? 0 : a;
      const float t = static_cast<float>(pos - a);
      for (int c = 0; c < 2; ++c) {
        const int ch = stereo ? c : 0;
        const int stride = stereo ? 2 : 1;
        const float va = data[stride * a + ch];
        const float vb = data[stride * b + ch];
        MixIn<First>(out[2 * i + c], (va + (vb - va) * t) * gain[c]);
      }
      pos += step;
      ++i;
    }
    // A one-shot is over as soon as its last frame has been played.
    if (!loop && pos >= n) slot.playing = false;
    slot.position = pos;
  }
  if (First && i < frames) std::memset(out + 2 * i, 0, 2 * static_cast<std::size_t>(frames - i) * sizeof(float));
  return clip.Peak() * std::max(gain[0], gain[1]);
}

// The block's left channel into the ring, in at most two unbroken runs.
void WriteRing(detail::MixerState& s, const float* out, int frames) {
  const std::uint64_t base = s.written.load(std::memory_order_relaxed);
  constexpr std::size_t kRing = detail::MixerState::kRingSize;
  std::size_t at = static_cast<std::size_t>(base & (kRing - 1));
  const float* left = out;
  for (std::size_t todo = static_cast<std::size_t>(frames); todo > 0;) {
    const std::size_t run = std::min(todo, kRing - at);
    std::atomic<float>* ring = s.ring.data() + at;
    std::size_t i = 0;
    for (; i + 4 <= run; i += 4) {
      ring[i].store(left[2 * i], std::memory_order_relaxed);
      ring[i + 1].store(left[2 * i + 2], std::memory_order_relaxed);
      ring[i + 2].store(left[2 * i + 4], std::memory_order_relaxed);
      ring[i + 3].store(left[2 * i + 6], std::memory_order_relaxed);
    }
    for (; i < run; ++i) ring[i].store(left[2 * i], std::memory_order_relaxed);
    left += 2 * run;
    todo -= run;
    at = 0;
  }
  s.written.store(base + static_cast<std::uint64_t>(frames), std::memory_order_release);
}

// A block that is not written to the ring: the count moves on, and unless the
// history is kept, what the ring holds is older than anything GetSpectrum reads.
void SkipRing(detail::MixerState& s, int frames, bool keep) {
  const std::uint64_t end = s.written.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(frames);
  if (!keep) {
    s.keptFrom.store(end, std::memory_order_relaxed);
    s.ringZeros = 0;
  }
  s.written.store(end, std::memory_order_release);
}

}  // namespace

// ---- AudioSource ----

AudioSource::AudioSource(AudioSource&& other) noexcept
    : state_(std::move(other.state_)), slot_(std::exchange(other.slot_, -1)) {}

AudioSource& AudioSource::operator=(AudioSource&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::move(other.state_);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

AudioSource::~AudioSource() { Release(); }

void AudioSource::Release() {
  if (!state_) return;
  detail::Slot& slot = state_->slots[static_cast<std::size_t>(slot_)];
  state_->Request(slot, false);
  state_->SetSlotClip(slot, nullptr);
  slot.inUse = false;
  state_.reset();
  slot_ = -1;
}

void AudioSource::SetClip(AudioClipPtr clip) {
  if (!state_) return;
  state_->SetSlotClip(state_->slots[static_cast<std::size_t>(slot_)], std::move(clip));
}

const AudioClipPtr& AudioSource::Clip() const {
  static const AudioClipPtr none;
  return state_ ? state_->slots[static_cast<std::size_t>(slot_)].held : none;
}

void AudioSource::SetPitch(float pitch) {
  if (!state_) return;
  if (std::isnan(pitch)) pitch = 1.0f;
  state_->slots[static_cast<std::size_t>(slot_)].pitch.store(std::clamp(pitch, 0.0f, 16.0f),
                                                              std::memory_order_relaxed);
}

float AudioSource::Pitch() const {
  return state_ ? state_->slots[static_cast<std::size_t>(slot_)].pitch.load(std::memory_order_relaxed)
                : 1.0f;
}

void AudioSource::SetVolume(float volume) {
  if (!state_) return;
  if (std::isnan(volume)) volume = 0.0f;
  state_->slots[static_cast<std::size_t>(slot_)].volume.store(std::clamp(volume, 0.0f, 1.0f),
                                                               std::memory_order_relaxed);
}

float AudioSource::Volume() const {
  return state_ ? state_->slots[static_cast<std::size_t>(slot_)].volume.load(std::memory_order_relaxed)
                : 1.0f;
}

void AudioSource::SetPan(float pan) {
  if (!state_) return;
  if (std::isnan(pan)) pan = 0.0f;
  state_->slots[static_cast<std::size_t>(slot_)].pan.store(std::clamp(pan, -1.0f, 1.0f), std::memory_order_relaxed);
}

float AudioSource::Pan() const {
  return state_ ? state_->slots[static_cast<std::size_t>(slot_)].pan.load(std::memory_order_relaxed) : 0.0f;
}

void AudioSource::SetLoop(bool loop) {
  if (!state_) return;
  state_->slots[static_cast<std::size_t>(slot_)].loop.store(loop, std::memory_order_relaxed);
}

bool AudioSource::Loop() const {
  return state_ && state_->slots[static_cast<std::size_t>(slot_)].loop.load(std::memory_order_relaxed);
}

void AudioSource::Play() {
  if (!state_) return;
  detail::Slot& slot = state_->slots[static_cast<std::size_t>(slot_)];
  if (!slot.held) return;
  state_->Request(slot, true);
}

void AudioSource::Stop() {
  if (!state_) return;
  state_->Request(state_->slots[static_cast<std::size_t>(slot_)], false);
}

bool AudioSource::IsPlaying() const {
  if (!state_) return false;
  const detail::Slot& slot = state_->slots[static_cast<std::size_t>(slot_)];
  const std::uint32_t r = slot.request.load(std::memory_order_acquire);
  const std::uint32_t s = slot.status.load(std::memory_order_acquire);
  // A request the audio thread has not applied yet decides on its own.
  if ((r >> 1) != (s >> 1)) return (r & 1u) != 0;
  return (s & 1u) != 0;
}

// ---- Mixer ----

Mixer::Mixer(int sampleRate, bool wideLoops) {
  assert(sampleRate >= 1000 && sampleRate <= 384000 && "Mixer needs a sample rate in Hz");
  if (sampleRate < 1000 || sampleRate > 384000) sampleRate = 48000;
#if defined(RR_MIX_WIDE)
  const bool wide = wideLoops && HasWideLoops();
#else
  const bool wide = false && wideLoops;
#endif
  state_ = std::make_shared<detail::MixerState>(sampleRate, wide);
}

Mixer::~Mixer() {
  // Sources may still hold the state; nothing renders it any more.
  state_->closed = true;
  state_->retired.clear();
}

int Mixer::SampleRate() const { return state_->sampleRate; }

AudioSource Mixer::CreateSource() {
  for (int i = 0; i < kMaxVoices; ++i) {
    detail::Slot& slot = state_->slots[static_cast<std::size_t>(i)];
    if (slot.inUse) continue;
    slot.inUse = true;
    slot.pitch.store(1.0f, std::memory_order_relaxed);
    slot.volume.store(1.0f, std::memory_order_relaxed);
    slot.pan.store(0.0f, std::memory_order_relaxed);
    slot.loop.store(false, std::memory_order_relaxed);
    if (i >= state_->slotsUsed.load(std::memory_order_relaxed)) state_->slotsUsed.store(i + 1, std::memory_order_release);
    return AudioSource(state_, i);
  }
  return AudioSource();
}

bool Mixer::SetFloat(std::string_view name, float value) {
  if (name != "volume" || std::isnan(value)) return false;
  state_->volumeDb.store(std::clamp(value, kSilenceDb, kMaxDb), std::memory_order_relaxed);
  return true;
}

bool Mixer::GetFloat(std::string_view name, float& out) const {
  if (name != "volume") return false;
  out = state_->volumeDb.load(std::memory_order_relaxed);
  return true;
}

bool Mixer::Render(float* out, int frames, bool zeroed) {
  if (out == nullptr || frames <= 0) return false;
  detail::MixerState& s = *state_;
  const float target = DbToGain(s.volumeDb.load(std::memory_order_relaxed));
  if (!s.rendered) {
    // A level set before the first block holds from its first sample (a muted
    // launch stays silent); ramps only smooth changes to sound already playing.
    s.gain = s.rampTarget = target;
    s.rendered = true;
  }
  const bool muted = target == 0.0f && s.gain == 0.0f && s.rampLeft == 0;
  // Until a voice has written the block, it holds nothing.
  bool blank = true;
  // The sum of the voices' reaches bounds every sample of the block.
  float reach = 0.0f;

  const int used = s.slotsUsed.load(std::memory_order_acquire);
  for (int i = 0; i < used; ++i) {
    detail::Slot& slot = s.slots[static_cast<std::size_t>(i)];
    const std::uint32_t r = slot.request.load(std::memory_order_acquire);
    if (r != slot.seen) {
      slot.seen = r;
      slot.playing = (r & 1u) != 0;
      slot.position = 0.0;
    }
    if (slot.playing) {
      const AudioClip* clip = slot.clip.load(std::memory_order_seq_cst);
      if (clip == nullptr) {
        slot.playing = false;
      } else if (muted) {
        AdvanceVoice(slot, *clip, frames, s.sampleRate);
      } else if (blank) {
        reach = MixVoice<true>(slot, *clip, out, frames, s.sampleRate, s.wide);
        blank = false;
      } else {
        reach += MixVoice<false>(slot, *clip, out, frames, s.sampleRate, s.wide);
      }
    }
    slot.status.store((r & ~1u) | (slot.playing ? 1u : 0u), std::memory_order_release);
  }
  // All bits clear is +0.0f; the compiler turns a fill into a loop, this into one memset.
  if (blank && !zeroed) std::memset(out, 0, 2 * static_cast<std::size_t>(frames) * sizeof(float));

  constexpr std::size_t kRing = detail::MixerState::kRingSize;
  const bool keep = s.keepHistory.load(std::memory_order_relaxed);
  if (muted) {
    // The block is already silent. So is the ring once it holds nothing but zeros.
    if (keep && s.ringZeros < kRing) {
      WriteRing(s, out, frames);
      s.ringZeros = std::min(kRing, s.ringZeros + static_cast<std::size_t>(frames));
    } else {
      SkipRing(s, frames, keep);
    }
    s.renders.fetch_add(1, std::memory_order_seq_cst);
    return true;
  }

  if (target != s.rampTarget) {
    s.rampTarget = target;
    s.rampStep = (target - s.gain) / static_cast<float>(s.rampFrames);
    s.rampLeft = s.rampFrames;
  }

  // Master gain and soft clip: the samples of a ramp one by one, then the rest of
  // the block at one gain.
  float* const end = out + 2 * static_cast<std::size_t>(frames);
  float* p = out;
  for (; p != end && s.rampLeft > 0; p += 2) {
    s.gain += s.rampStep;
    if (--s.rampLeft == 0) s.gain = s.rampTarget;
    ApplyGain(p, p + 2, s.gain);
  }
  // Nothing can reach the knee (with room for the rounding of the sums and the
  // bound): the clip leaves every sample as it is, and a gain of 1 does too. A gain
  // of 0 still clears the block: its samples times 0 may be -0.
  if (s.gain == 0.0f || !(reach * s.gain * kReachMargin <= kKnee)) {
    ApplyGain(p, end, s.gain);
  } else if (s.gain != 1.0f && reach != 0.0f) {
    Scale(p, end, s.gain);
  }

  if (keep) {
    WriteRing(s, out, frames);
    s.ringZeros = 0;
  } else {
    SkipRing(s, frames, keep);
  }
  s.renders.fetch_add(1, std::memory_order_seq_cst);
  return false;
}

void Mixer::KeepSpectrum(bool keep) { state_->keepHistory.store(keep, std::memory_order_relaxed); }

bool Mixer::GetSpectrum(float* out, int bins) {
  if (out == nullptr || bins < 1 || bins > kMaxSpectrumBins) return false;
  detail::MixerState& s = *state_;
  const int n = 2 * bins;

  if (bins != s.planBins) {
    s.plan = std::make_unique<RealFft>(n);
    s.planBins = bins;
    // 4-term Blackman-Harris, periodic form.
    s.window.resize(static_cast<std::size_t>(n));
    s.frame.resize(static_cast<std::size_t>(n));
    s.bins.resize(static_cast<std::size_t>(bins) + 1);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const double x = 2.0 * std::numbers::pi * i / n;
      const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
      s.window[static_cast<std::size_t>(i)] = static_cast<float>(w);
      sum += w;
    }
    s.windowSum = static_cast<float>(sum);
  }

  const std::uint64_t end = s.written.load(std::memory_order_acquire);
  const std::uint64_t from = s.keptFrom.load(std::memory_order_relaxed);
  if (end <= from) {
    std::fill(out, out + bins, 0.0f);
    return true;
  }
  // The newest n samples; before that much output is kept, the older part is silence.
  constexpr std::size_t mask = detail::MixerState::kRingSize - 1;
  const std::uint64_t have = std::min<std::uint64_t>(end - from, static_cast<std::uint64_t>(n));
  const std::size_t pad = static_cast<std::size_t>(n) - static_cast<std::size_t>(have);
  std::fill(s.frame.begin(), s.frame.begin() + static_cast<std::ptrdiff_t>(pad), 0.0f);
  const std::uint64_t start = end - have;
  bool silent = true;
  for (std::size_t i = pad; i < static_cast<std::size_t>(n); ++i) {
    const float v = s.ring[(start + (i - pad)) & mask].load(std::memory_order_relaxed);
    silent &= v == 0.0f;
    s.frame[i] = v * s.window[i];
  }
  // Muted or quiet moments are common; their spectrum is exactly zero without an FFT.
  if (silent) {
    std::fill(out, out + bins, 0.0f);
    return true;
  }

  s.plan->Forward(s.frame.data(), s.bins.data());
  const float scale = 1.0f / s.windowSum;
  for (int j = 0; j < bins; ++j) {
    out[j] = std::sqrt(std::norm(s.bins[static_cast<std::size_t>(j)])) * scale;
  }
  return true;
}

}  // namespace rr
