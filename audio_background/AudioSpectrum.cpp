#include "audio_background/AudioSpectrum.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/Mixer.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace rr {
namespace {

constexpr float kFourBand[] = {125, 500, 1000, 2000};
constexpr float kFourBandVisual[] = {250, 400, 600, 800};
constexpr float kEightBand[] = {63, 125, 500, 1000, 2000, 4000, 6000, 8000};
constexpr float kTenBand[] = {31.5f, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
// ISO 266 preferred one-third-octave centres, 20 Hz to 20 kHz.
constexpr float kThirdOctaves[] = {20,   25,   31.5f, 40,   50,   63,   80,    100,   125,   160,  200,
                                   250,  315,  400,   500,  630,  800,  1000,  1250,  1600,  2000, 2500,
                                   3150, 4000, 5000,  6300, 8000, 10000, 12500, 16000, 20000};
static_assert(std::size(kThirdOctaves) == AudioSpectrum::kMaxBands);

constexpr int kDefaultSampleRate = 48000;

}  // namespace

const std::array<std::span<const float>, 6> AudioSpectrum::middleFrequenciesForBands = {
    std::span<const float>(kFourBand),
    std::span<const float>(kFourBandVisual),
    std::span<const float>(kEightBand),
    std::span<const float>(kTenBand),
    std::span<const float>(kThirdOctaves).subspan(1, 26),  // 25 Hz to 8 kHz
    std::span<const float>(kThirdOctaves),
};

const std::array<float, 6> AudioSpectrum::bandwidthForBands = {1.414f, 1.26f, 1.414f, 1.414f, 1.122f, 1.122f};

void AudioSpectrum::Awake() {
  if (instance == nullptr) {
    instance = this;
  } else {
    DestroySelf();
  }
  CheckBuffers();
}

void AudioSpectrum::OnDestroy() {
  if (instance == this) instance = nullptr;
}

int AudioSpectrum::OutputSampleRate() const {
  const Mixer* mixer = scene().services.mixer;
  return mixer ? mixer->SampleRate() : kDefaultSampleRate;
}

int AudioSpectrum::FrequencyToSpectrumIndex(float f, int sampleRate, int length) {
  if (length <= 0 || sampleRate <= 0) return 0;
  const float bin = std::floor(f / static_cast<float>(sampleRate) * 2.0f * static_cast<float>(length));
  // Written so that NaN lands on 0 and huge values never reach the int conversion.
  if (!(bin > 0.0f)) return 0;
  if (bin >= static_cast<float>(length - 1)) return length - 1;
  return static_cast<int>(bin);
}

int AudioSpectrum::FrequencyToSpectrumIndex(float f) const {
  return FrequencyToSpectrumIndex(f, OutputSampleRate(), static_cast<int>(rawSpectrum.size()));
}

void AudioSpectrum::CheckBuffers() {
  // A negative count from the editor reads as an empty spectrum rather than a throw.
  const size_t samples = static_cast<size_t>(std::max(numberOfSamples, 0));
  if (rawSpectrum.size() != samples) {
    rawSpectrum.assign(samples, 0.0f);
    silent_ = true;
  }
  const int layout = std::clamp(static_cast<int>(bandType), 0, 5);
  const size_t bands = middleFrequenciesForBands[static_cast<size_t>(layout)].size();
  if (levels.size() != bands) {
    levels.assign(bands, 0.0f);
    peakLevels.assign(bands, 0.0f);
    meanLevels.assign(bands, 0.0f);
  }
}

float AudioSpectrum::Loudest(const float* bins, int low, int high) {
  // Four accumulators shorten the dependency chain. std::max returns its first
  // argument on a tie or a NaN, so any split returns the bits one loop would.
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
  int i = low;
  for (; i + 3 <= high; i += 4) {
    a = std::max(a, bins[i]);
    b = std::max(b, bins[i + 1]);
    c = std::max(c, bins[i + 2]);
    d = std::max(d, bins[i + 3]);
  }
  for (; i <= high; ++i) a = std::max(a, bins[i]);
  return std::max(std::max(a, b), std::max(c, d));
}

void AudioSpectrum::Silence() {
  if (silent_) return;
  std::fill(rawSpectrum.begin(), rawSpectrum.end(), 0.0f);
  silent_ = true;
}

void AudioSpectrum::Update() {
  CheckBuffers();

  const int length = static_cast<int>(rawSpectrum.size());
  Mixer* mixer = scene().services.mixer;
  // The spectrum only shapes the background's lines: with nothing drawn it reads
  // silence, as in a muted game. No audio device, or a size the analysis refuses:
  // the spectrum stays at zero too.
  const Application* app = scene().services.app;
  const bool read = mixer && !(app && !app->drawn);
  // GetSpectrum is the history's only reader, so the mixer may skip writing it.
  if (mixer) mixer->KeepSpectrum(read);
  if (!read) {
    Silence();
  } else {
    silent_ = false;  // GetSpectrum fills all `length` floats
    if (!mixer->GetSpectrum(rawSpectrum.data(), length)) {
      Silence();
      if (!warnedBadSize_) {
        warnedBadSize_ = true;
        Log::Warning(Str("spectrum: ", numberOfSamples, " bins refused; reading silence"));
      }
    }
  }
  const float dt = scene().time.deltaTime;
  const float fall = fallSpeed * dt;
  const float filter = std::exp(-sensibility * dt);
  const int rate = OutputSampleRate();
  const int layout = std::clamp(static_cast<int>(bandType), 0, 5);
  const std::span<const float> middles = middleFrequenciesForBands[static_cast<size_t>(layout)];
  const float w = bandwidthForBands[static_cast<size_t>(layout)];

  if (length > 0 && !silent_ && (rate != binsFor_.rate || length != binsFor_.length || layout != binsFor_.layout)) {
    for (size_t b = 0; b < middles.size(); ++b) {
      bandBins_[b] = {FrequencyToSpectrumIndex(middles[b] / w, rate, length),
                      FrequencyToSpectrumIndex(middles[b] * w, rate, length)};
    }
    binsFor_ = {rate, length, layout};
  }
  for (size_t b = 0; b < middles.size(); ++b) {
    float level = 0.0f;
    if (length > 0 && !silent_) level = Loudest(rawSpectrum.data(), bandBins_[b].first, bandBins_[b].second);
    level *= gain;
    levels[b] = level;
    peakLevels[b] = std::max(peakLevels[b] - fall, level);
    meanLevels[b] = level - filter * (level - meanLevels[b]);
  }
}

}  // namespace rr
