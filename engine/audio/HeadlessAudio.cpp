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
  if (buffer_.size() < 2 * static_cast<std::size_t>(frames)) buffer_.resize(2 * static_cast<std::size_t>(frames));
  mixer_.Render(buffer_.data(), frames);
  if (out_ != nullptr && out_->IsOpen()) out_->Write(buffer_.data(), frames);
  lastFrames_ = frames;
  total_ += static_cast<std::uint64_t>(frames);
  return frames;
}

}  // namespace rr
