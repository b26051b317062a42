#pragma once
// Drives a Mixer without an audio device: each game frame pulls exactly as many
// sample frames as the fixed clock says (sampleRate × dt, the fraction carried to
// the next frame), so headless runs hear, analyse and record the same audio.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/audio/Mixer.h"
#include "engine/audio/WavWriter.h"

namespace rr {

class HeadlessAudio {
 public:
  // The mixer (and the writer, if any) must outlive this object.
  explicit HeadlessAudio(Mixer& mixer, WavWriter* out = nullptr) : mixer_(mixer), out_(out) {}

  // Renders the frames for dt seconds of game time (at most 10 s; dt <= 0 renders
  // nothing). Returns how many it rendered.
  int Pump(float dt);

  // The interleaved stereo frames of the last Pump.
  std::span<const float> LastBlock() const { return {buffer_.data(), 2 * static_cast<std::size_t>(lastFrames_)}; }
  std::uint64_t FramesRendered() const { return total_; }

 private:
  Mixer& mixer_;
  WavWriter* out_;
  std::vector<float> buffer_;
  std::size_t zeros_ = 0;  // leading floats of buffer_ known to be +0
  double carry_ = 0.0;
  int lastFrames_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace rr
