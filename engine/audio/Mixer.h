#pragma once
// The game's mixer: voices with pitch and volume, a master gain in decibels and the
// spectrum of what was actually played.
//
// Threads: everything except Render() belongs to the main thread. Render() belongs
// to the audio thread (the platform's audio callback, or the headless clock). The
// two never wait for each other: voice state and the master gain are atomics, and
// the output for the spectrum goes through a ring of atomic samples.
#include <memory>
#include <string_view>

#include "engine/audio/AudioClip.h"

namespace rr {

namespace detail {
struct MixerState;
}

class Mixer;

// A voice handle held by its owner as a field. A default-constructed source is
// inert (every call does nothing) until it is replaced by Mixer::CreateSource().
// Moving keeps the voice; destroying the source stops and frees it. A source may
// outlive its mixer: it then stays silent.
class AudioSource {
 public:
  AudioSource() = default;
  AudioSource(AudioSource&& other) noexcept;
  AudioSource& operator=(AudioSource&& other) noexcept;
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;
  ~AudioSource();

  // False for an inert source (default-constructed, moved from, or the mixer had
  // no free voice).
  bool IsValid() const { return state_ != nullptr; }

  // Changing the clip of a playing source carries on at the same position in the
  // new clip.
  void SetClip(AudioClipPtr clip);
  const AudioClipPtr& Clip() const;

  // Playback-rate factor: 2 plays an octave up in half the time. Clamped to [0, 16].
  void SetPitch(float pitch);
  float Pitch() const;
  // Linear gain, clamped to [0, 1].
  void SetVolume(float volume);
  float Volume() const;
  // Stereo position, -1 (left only) to 1 (right only), clamped; 0 (the default)
  // plays both sides at full volume. The far side falls off linearly, so a
  // centred sound keeps its level.
  void SetPan(float pan);
  float Pan() const;
  // A looping source plays until stopped.
  void SetLoop(bool loop);
  bool Loop() const;

  // Plays from the beginning, also when already playing. Does nothing without a clip.
  void Play();
  void Stop();
  // True from Play() until Stop() or, for a one-shot, until the audio thread has
  // played the clip's last sample.
  bool IsPlaying() const;

 private:
  friend class Mixer;
  AudioSource(std::shared_ptr<detail::MixerState> state, int slot) : state_(std::move(state)), slot_(slot) {}
  void Release();

  std::shared_ptr<detail::MixerState> state_;
  int slot_ = -1;
};

class Mixer {
 public:
  // Voices that can exist at the same time.
  static constexpr int kMaxVoices = 64;
  // Largest bin count GetSpectrum accepts.
  static constexpr int kMaxSpectrumBins = 8192;
  // Master gains at or below this many decibels give exact silence.
  static constexpr float kSilenceDb = -80.0f;
  static constexpr float kMaxDb = 20.0f;

  // wideLoops: eight samples at a time where the processor can (the same output);
  // false keeps to four, so tests can check both.
  explicit Mixer(int sampleRate = 48000, bool wideLoops = true);
  // Stop the device calling Render() before the Mixer goes.
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  int SampleRate() const;

  // A new voice, stopped, pitch 1, volume 1, centred, no loop. When all kMaxVoices are in use
  // the source returned is inert.
  AudioSource CreateSource();

  // Named parameters. "volume" is the master gain in decibels, clamped to
  // [kSilenceDb, kMaxDb]; changes are ramped over about 5 ms to avoid clicks.
  // Unknown names (or a non-finite value) return false and change nothing.
  bool SetFloat(std::string_view name, float value);
  bool GetFloat(std::string_view name, float& out) const;

  // Audio thread: writes frames × 2 interleaved stereo floats (left, right),
  // which is the layout of a float32 stereo device callback (frames = bytes / 8),
  // overwriting the buffer. Allocates nothing, takes no lock, does no I/O. Loud
  // mixes are soft-clipped above 0.75 so the output never leaves [-1, 1].
  // zeroed: the buffer holds silence already (every float +0), so a muted block
  // need not write it. Returns true when the block is that silence.
  bool Render(float* interleavedStereo, int frames, bool zeroed = false);

  // Main thread: the magnitude spectrum of the last 2 × bins samples of the left
  // output channel (after the master gain), Blackman-Harris window. Bin j starts at
  // j × (SampleRate() / 2) / bins Hz. Magnitudes are |FFT| divided by the window's
  // sum, so a full-scale sine centred on a bin reads 0.5 there (amplitude A reads
  // A / 2). Before any output, and in silence, every bin is 0.
  // Returns false (and writes nothing) when bins is outside [1, kMaxSpectrumBins].
  // The FFT plan is rebuilt only when bins changes; other calls allocate nothing.
  bool GetSpectrum(float* out, int bins);
  // Main thread: whether Render keeps the history GetSpectrum reads (on at first).
  // Off saves its writes when nothing reads it; GetSpectrum then reads silence, and
  // once back on, the history starts again from that block.
  void KeepSpectrum(bool keep);

 private:
  std::shared_ptr<detail::MixerState> state_;
};

}  // namespace rr
