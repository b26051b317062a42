#include "engine/input/Input.h"

#include <algorithm>

namespace rr {

namespace {

constexpr std::pair<Key, const char*> kNames[] = {
    {Key::Left, "Left"}, {Key::Right, "Right"}, {Key::Up, "Up"}, {Key::Down, "Down"},
    {Key::A, "A"}, {Key::D, "D"}, {Key::W, "W"}, {Key::S, "S"},
    {Key::Space, "Space"}, {Key::Enter, "Enter"}, {Key::Escape, "Escape"}, {Key::Tab, "Tab"},
    {Key::Backspace, "Backspace"}, {Key::Delete, "Delete"}, {Key::Home, "Home"}, {Key::End, "End"},
    {Key::F11, "F11"}, {Key::PageUp, "PageUp"}, {Key::PageDown, "PageDown"},
    {Key::B, "B"}, {Key::C, "C"}, {Key::E, "E"}, {Key::F, "F"}, {Key::G, "G"}, {Key::H, "H"},
    {Key::I, "I"}, {Key::J, "J"}, {Key::K, "K"}, {Key::L, "L"}, {Key::M, "M"}, {Key::N, "N"},
    {Key::O, "O"}, {Key::P, "P"}, {Key::Q, "Q"}, {Key::R, "R"}, {Key::T, "T"}, {Key::U, "U"},
    {Key::V, "V"}, {Key::X, "X"}, {Key::Y, "Y"}, {Key::Z, "Z"},
    {Key::Num0, "Num0"}, {Key::Num1, "Num1"}, {Key::Num2, "Num2"}, {Key::Num3, "Num3"},
    {Key::Num4, "Num4"}, {Key::Num5, "Num5"}, {Key::Num6, "Num6"}, {Key::Num7, "Num7"},
    {Key::Num8, "Num8"}, {Key::Num9, "Num9"},
    {Key::PadA, "PadA"}, {Key::PadB, "PadB"}, {Key::PadStart, "PadStart"}};

constexpr Key kArrows[] = {Key::Left, Key::Right, Key::Up};

}  // namespace

const char* KeyName(Key k) {
  for (const auto& [key, name] : kNames) {
    if (key == k) return name;
  }
  return "?";
}

Key KeyFromName(std::string_view n) {
  for (const auto& [key, name] : kNames) {
    if (n == name) return key;
  }
  return Key::Other;
}

bool Bindable(Key k) {
  // Menus own the arrows, Enter, Escape and the rest; a gamepad has its own buttons.
  return k == Key::Space || k == Key::A || k == Key::D || k == Key::W || k == Key::S ||
         (k >= Key::B && k <= Key::Num9);
}

bool Input::Held(Action a, bool (Input::*query)(Key) const) const {
  const size_t i = ActionIndex(a);
  return (this->*query)(kArrows[i]) || (this->*query)(bindings_[i]) || (a == Action::Up && (this->*query)(Key::PadA));
}

bool Input::GetAction(Action a) const { return Held(a, &Input::GetKey); }
bool Input::GetActionDown(Action a) const { return Held(a, &Input::GetKeyDown); }

bool Input::Bind(Action a, Key k) {
  if (!Bindable(k) || static_cast<size_t>(a) >= static_cast<size_t>(Action::Count)) return false;
  bindings_[ActionIndex(a)] = k;
  ++bindingsVersion_;
  return true;
}

float Input::GetAxisRaw(std::string_view axis) const {
  float v = 0;
  if (axis == "Horizontal") {
    if (GetAction(Action::Right)) v += 1;
    if (GetAction(Action::Left)) v -= 1;
  } else if (axis == "Vertical") {
    if (GetAction(Action::Up)) v += 1;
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
  if (listening_ != Action::Count) {
    // The key that sets a binding, or any other key that cancels it, is the
    // remap's, not the game's.
    Bind(listening_, k);
    listening_ = Action::Count;
    down_[Index(k)] = true;
    return;
  }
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
