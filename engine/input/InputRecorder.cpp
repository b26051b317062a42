#include "engine/input/InputRecorder.h"

#include <cstdio>
#include <cstdlib>

namespace rr {
namespace {

// Shortest form that reads back to the same float, so touches replay exactly.
// By printf rather than to_chars: the wasm build's C++ library has no float to_chars.
std::string Number(float v) {
  char buf[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return buf;
}

}  // namespace

void InputRecorder::Line(std::string_view body) {
  const int step = (frameCount ? *frameCount : 0) + 1;
  lastMove_ = std::string::npos;
  text_ += std::to_string(step);
  text_ += ' ';
  text_ += body;
  text_ += '\n';
  ++events_;
}

void InputRecorder::Key(bool down, std::string_view keyName) {
  if (keyName.empty()) return;  // a key the text form has no name for moves nothing
  Line(std::string(down ? "key down " : "key up ") + std::string(keyName));
}

void InputRecorder::Touch(std::string_view action, int finger, glm::vec2 position) {
  // A step sees only where a finger ended up: of its moves in one step, the last is kept.
  const int step = (frameCount ? *frameCount : 0) + 1;
  const bool move = action == "move";
  if (move && lastMove_ != std::string::npos && lastMoveFinger_ == finger && lastMoveStep_ == step) {
    text_.resize(lastMove_);
    --events_;
  }
  const size_t start = text_.size();
  Line("touch " + std::string(action) + " " + std::to_string(finger) + " " + Number(position.x) + " " +
       Number(position.y));
  if (move) {
    lastMove_ = start;
    lastMoveFinger_ = finger;
    lastMoveStep_ = step;
  }
}

void InputRecorder::ApplicationPause(bool paused) { Line(paused ? "app pause" : "app resume"); }

void InputRecorder::Screen(int width, int height) {
  if (width == screenWidth_ && height == screenHeight_) return;
  screenWidth_ = width;
  screenHeight_ = height;
  Line("screen " + std::to_string(width) + " " + std::to_string(height));
}

void InputRecorder::Text(std::string_view utf8) {
  // The text form ends at a line break, and '#' opens a comment: such text is left out.
  std::string kept;
  for (char c : utf8) {
    if (c != '\n' && c != '\r' && c != '#') kept += c;
  }
  const size_t first = kept.find_first_not_of(" \t");
  if (first == std::string::npos) return;
  Line("text " + kept.substr(first));
}

}  // namespace rr
