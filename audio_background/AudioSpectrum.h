#pragma once
// Reads the spectrum of what the mixer played each frame and reduces it to a few
// frequency bands, each with its current level, a falling peak and a smoothed mean.
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/Component.h"

namespace rr {

enum class BandType { FourBand = 0, FourBandVisual = 1, EightBand = 2, TenBand = 3, TwentySixBand = 4, ThirtyOneBand = 5 };

// Editor values (scene data "AudioSpectrum"); the defaults are the shipped data's.
struct AudioSpectrumValues {
  // Bins read from the output each frame; the mixer accepts 1 to 8192.
  int numberOfSamples = 1024;
  BandType bandType = BandType::TenBand;
  float fallSpeed = 0.08f;   // level units per second
  float sensibility = 8.0f;  // smoothing rate of the mean, per second
  // Multiplies every band level. The mixer reads a full-scale sine as 0.5; the shipped
  // value brings loud passages of the music to a bulge of about one line spacing
  // under the background's factor of 200.
  float gain = 0.7f;
  template <class F>
  void Fields(F&& f) {
    f("numberOfSamples", numberOfSamples);
    f("bandType", bandType);
    f("fallSpeed", fallSpeed);
    f("sensibility", sensibility);
    f("gain", gain);
  }
};

class AudioSpectrum : public Component, public AudioSpectrumValues {
 public:
  static inline AudioSpectrum* instance = nullptr;
  static constexpr int kMaxBands = 31;  // size of middleFrequenciesForBands' biggest span

  // Band centres in Hz, one table per layout (indexed by BandType), and the ratio
  // between a band's centre and each of its edges.
  static const std::array<std::span<const float>, 6> middleFrequenciesForBands;
  static const std::array<float, 6> bandwidthForBands;

  std::vector<float> rawSpectrum;
  std::vector<float> levels;
  std::vector<float> peakLevels;
  std::vector<float> meanLevels;

  const std::vector<float>& Levels() const { return levels; }
  const std::vector<float>& PeakLevels() const { return peakLevels; }
  const std::vector<float>& MeanLevels() const { return meanLevels; }

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // The bin holding frequency f at the output's sample rate, clamped to the spectrum.
  int FrequencyToSpectrumIndex(float f) const;
  static int FrequencyToSpectrumIndex(float f, int sampleRate, int length);
  // Reallocates the arrays only when numberOfSamples or bandType no longer fit them.
  void CheckBuffers();
  // The sample rate of the mixer; without one, the rate a mixer would default to.
  int OutputSampleRate() const;
  // Folds std::max over bins[low..high] from 0.0f (NaN bins are passed over).
  static float Loudest(const float* bins, int low, int high);

 private:
  // Zero-fills rawSpectrum unless silent_ is already set.
  void Silence();
  // Per band, the bin indices Update scans; recomputed when binsFor_ changes.
  std::array<std::pair<int, int>, kMaxBands> bandBins_{};
  struct BinsFor {
    int rate = 0, length = 0, layout = -1;
  } binsFor_;
  bool warnedBadSize_ = false;
  bool silent_ = true;  // rawSpectrum holds only zeros: Update skips the scan
};

}  // namespace rr
