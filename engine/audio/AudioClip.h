#pragma once
// Immutable PCM sound data shared between sources and the audio thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rr {

struct WavLoadResult;
WavLoadResult ParseWav(std::span<const std::uint8_t> bytes, const std::string& name);

class AudioClip {
 public:
  // Interleaved float samples in [-1, 1]; channels is 1 (mono) or 2 (left, right).
  // Returns nullptr for an invalid layout (channels not 1 or 2, rate not positive,
  // sample count not a multiple of channels).
  static std::shared_ptr<const AudioClip> FromSamples(std::vector<float> interleaved, int channels,
                                                      int sampleRate);

  // A mono sine of the given frequency (Hz) and length (seconds) with 5 ms fades,
  // for tests and placeholder sounds.
  static std::shared_ptr<const AudioClip> Tone(float frequency, float seconds, int sampleRate = 48000,
                                               float amplitude = 0.5f);

  int Channels() const { return channels_; }
  int SampleRate() const { return sampleRate_; }
  // Number of sample frames (one sample per channel each).
  int Frames() const { return frames_; }
  float Seconds() const { return static_cast<float>(frames_) / static_cast<float>(sampleRate_); }
  // Interleaved samples, Frames() × Channels() long.
  const float* Data() const { return samples_.data(); }
  // No sample's magnitude is above this; infinite when a sample is NaN or infinite.
  // Clips read from files say 1, the top of their range, without a pass over the data.
  float Peak() const { return peak_; }

 private:
  friend WavLoadResult ParseWav(std::span<const std::uint8_t> bytes, const std::string& name);
  AudioClip(std::vector<float> samples, int channels, int sampleRate, float peak);
  static std::shared_ptr<const AudioClip> Make(std::vector<float> interleaved, int channels, int sampleRate,
                                               float peak);
  std::vector<float> samples_;
  int channels_;
  int sampleRate_;
  int frames_;
  float peak_;
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

// Outcome of reading a WAV file: a clip, or an error text saying what was wrong.
struct WavLoadResult {
  AudioClipPtr clip;
  std::string error;
  explicit operator bool() const { return clip != nullptr; }
};

// Files larger than this are refused before anything is allocated for them.
inline constexpr std::size_t kMaxWavBytes = 128u << 20;

// Reads 16-bit PCM or 32-bit float WAV (mono or stereo, plain or extensible
// format chunk). Truncated or malformed files give an error, never a partial clip.
// Float samples are clamped to [-1, 1] and non-finite ones become 0.
WavLoadResult LoadWav(const std::string& path);
// The same from bytes in memory; name is only used in error texts.
WavLoadResult ParseWav(std::span<const std::uint8_t> bytes, const std::string& name = "wav");

}  // namespace rr
