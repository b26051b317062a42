#include "engine/audio/HeadlessAudio.h"

#include <algorithm>
#include <cmath>

namespace rr {

int HeadlessAudio::Pump(float dt) {
  lastFrames_ = 0;
  if (!(dt > 0.0f)) return 0;
  // A stalled clock must not ask for minutes of audio at once.
  dt = std::min(dt, 10.0f);
  carry_ += static_cast<double>(mixer_.SampleRate()) * dt;
  const double whole = std::floor(carry_);
  carry_ -= whole;
  const int frames = static_cast<int>(whole);
  if (frames <= 0) return 0;
  const std::size_t floats = 2 * static_cast<std::size_t>(frames);
  if (buffer_.size() < floats) buffer_.resize(floats);
  // A muted mixer leaves a block already silent as it is.
  if (mixer_.Render(buffer_.data(), frames, zeros_ >= floats)) {
    zeros_ = std::max(zeros_, floats);
  } else {
    zeros_ = 0;
  }
  if (out_ != nullptr && out_->IsOpen()) out_->Write(buffer_.data(), frames);
  lastFrames_ = frames;
  total_ += static_cast<std::uint64_t>(frames);
  return frames;
}

}  // namespace rr
