#include "engine/input/Input.h"

#include <algorithm>

#include "engine/input/InputRecorder.h"

namespace rr {
namespace {
// The names of the scripted-input text form.
constexpr std::pair<const char*, Key> kKeyNames[] = {
    {"Left", Key::Left},   {"Right", Key::Right},   {"Up", Key::Up},         {"Down", Key::Down},
    {"A", Key::A},         {"D", Key::D},           {"W", Key::W},           {"S", Key::S},
    {"Space", Key::Space}, {"Enter", Key::Enter},   {"Escape", Key::Escape}, {"Tab", Key::Tab},
    {"Backspace", Key::Backspace}, {"Delete", Key::Delete}, {"Home", Key::Home}, {"End", Key::End},
    {"F11", Key::F11}, {"PageUp", Key::PageUp}, {"PageDown", Key::PageDown}};
}  // namespace

std::optional<Key> KeyFromName(std::string_view name) {
  for (const auto& [n, key] : kKeyNames) {
    if (name == n) return key;
  }
  return std::nullopt;
}

const char* KeyName(Key key) {
  for (const auto& [n, k] : kKeyNames) {
    if (k == key) return n;
  }
  return "";
}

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
  if (recorder) recorder->Key(true, KeyName(k));
  if (!down_[Index(k)]) {
    pressed_[Index(k)] = true;
    anyKeyDown_ = true;
  }
  down_[Index(k)] = true;
}

void Input::KeyUp(Key k) {
  if (recorder) recorder->Key(false, KeyName(k));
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
  if (recorder) recorder->Touch("down", fingerId, position);
  if (Touch* t = FindActive(fingerId)) {  // a second "down" for a finger already down is a move
    Move(*t, position);
    return;
  }
  touches_.push_back(Touch{fingerId, position, glm::vec2(0), TouchPhase::Began});
  lastPositions_.push_back(position);
}

void Input::TouchMove(int fingerId, glm::vec2 position) {
  Touch* t = FindActive(fingerId);
  if (!t) return;
  if (recorder) recorder->Touch("move", fingerId, position);
  Move(*t, position);
}

void Input::Move(Touch& t, glm::vec2 position) {
  const size_t i = static_cast<size_t>(&t - touches_.data());
  t.position = position;
  t.deltaPosition = position - lastPositions_[i];
  if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
}

void Input::TouchUp(int fingerId, glm::vec2 position) {
  Touch* t = FindActive(fingerId);
  if (!t) return;
  if (recorder) recorder->Touch("up", fingerId, position);
  const size_t i = static_cast<size_t>(t - touches_.data());
  t->position = position;
  t->deltaPosition = position - lastPositions_[i];
  t->phase = TouchPhase::Ended;
}

void Input::TypeText(std::string_view utf8) {
  if (recorder) recorder->Text(utf8);
  text_ += utf8;
}

void Input::ReleaseAll() {
  for (size_t k = 0; k < kKeys; ++k) {
    // A replay has no "release all": it lets go of each key, and each finger where it was.
    if (down_[k] && recorder) recorder->Key(false, KeyName(static_cast<Key>(k)));
    if (down_[k]) released_[k] = true;
    down_[k] = false;
  }
  for (auto& t : touches_) {
    if (t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled && recorder)
      recorder->Touch("up", t.fingerId, t.position);
    if (t.phase != TouchPhase::Ended) t.phase = TouchPhase::Canceled;
  }
}

}  // namespace rr
