#include "engine/input/Input.h"

#include <algorithm>

namespace rr {

float Input::GetAxisRaw(std::string_view axis) const {
  float v = 0;
  if (axis == "Horizontal") {
    if (GetKey(Key::Right) || GetKey(Key::D)) v += 1;
    if (GetKey(Key::Left) || GetKey(Key::A)) v -= 1;
  } else if (axis == "Vertical") {
    if (GetKey(Key::Up) || GetKey(Key::W)) v += 1;
    if (GetKey(Key::Down) || GetKey(Key::S)) v -= 1;
  }
  return v;
}

bool Input::anyKey() const {
  return std::any_of(std::begin(down_), std::end(down_), [](bool b) { return b; });
}

void Input::BeginFrame() {
  std::fill(std::begin(pressed_), std::end(pressed_), false);
  std::fill(std::begin(released_), std::end(released_), false);
  anyKeyDown_ = false;
  text_.clear();
  // Touches that ended last frame leave; the rest become stationary until they move.
  std::vector<Touch> kept;
  std::vector<glm::vec2> keptLast;
  for (size_t i = 0; i < touches_.size(); ++i) {
    Touch t = touches_[i];
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = glm::vec2(0);
    kept.push_back(t);
    keptLast.push_back(t.position);
  }
  touches_.swap(kept);
  lastPositions_.swap(keptLast);
}

void Input::KeyDown(Key k) {
  if (!down_[Index(k)]) {
    pressed_[Index(k)] = true;
    anyKeyDown_ = true;
  }
  down_[Index(k)] = true;
}

void Input::KeyUp(Key k) {
  if (down_[Index(k)]) released_[Index(k)] = true;
  down_[Index(k)] = false;
}

Touch* Input::FindActive(int fingerId) {
  for (auto& t : touches_) {
    if (t.fingerId == fingerId && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled) return &t;
  }
  return nullptr;
}

void Input::TouchDown(int fingerId, glm::vec2 position) {
  if (FindActive(fingerId)) {  // a second "down" for a finger already down is a move
    TouchMove(fingerId, position);
    return;
  }
  touches_.push_back(Touch{fingerId, position, glm::vec2(0), TouchPhase::Began});
  lastPositions_.push_back(position);
}

void Input::TouchMove(int fingerId, glm::vec2 position) {
  Touch* t = FindActive(fingerId);
  if (!t) return;
  const size_t i = static_cast<size_t>(t - touches_.data());
  t->position = position;
  t->deltaPosition = position - lastPositions_[i];
  if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
}

void Input::TouchUp(int fingerId, glm::vec2 position) {
  Touch* t = FindActive(fingerId);
  if (!t) return;
  const size_t i = static_cast<size_t>(t - touches_.data());
  t->position = position;
  t->deltaPosition = position - lastPositions_[i];
  t->phase = TouchPhase::Ended;
}

void Input::ReleaseAll() {
  for (size_t k = 0; k < kKeys; ++k) {
    if (down_[k]) released_[k] = true;
    down_[k] = false;
  }
  for (auto& t : touches_) {
    if (t.phase != TouchPhase::Ended) t.phase = TouchPhase::Canceled;
  }
}

}  // namespace rr
