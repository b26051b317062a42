/*
 * Turns fed key, touch and text events into state that the game queries during a frame. BeginFrame
 * clears the one-frame key flags, the typed text and the finished touches, then the feeding calls
 * update what is left, so it has to run before the frame's events. Held keys live in down_ and
 * carry over between frames. touches_ and lastPositions_ run in parallel, one index serving both.
 * When a recorder is set, the feeding calls also write events to it, with bound keys turned into
 * arrows.
 */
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
    {"F11", Key::F11}, {"PageUp", Key::PageUp}, {"PageDown", Key::PageDown},
    {"B", Key::B}, {"C", Key::C}, {"E", Key::E}, {"F", Key::F}, {"G", Key::G}, {"H", Key::H},
    {"I", Key::I}, {"J", Key::J}, {"K", Key::K}, {"L", Key::L}, {"M", Key::M}, {"N", Key::N},
    {"O", Key::O}, {"P", Key::P}, {"Q", Key::Q}, {"R", Key::R}, {"T", Key::T}, {"U", Key::U},
    {"V", Key::V}, {"X", Key::X}, {"Y", Key::Y}, {"Z", Key::Z},
    {"Num0", Key::Num0}, {"Num1", Key::Num1}, {"Num2", Key::Num2}, {"Num3", Key::Num3},
    {"Num4", Key::Num4}, {"Num5", Key::Num5}, {"Num6", Key::Num6}, {"Num7", Key::Num7},
    {"Num8", Key::Num8}, {"Num9", Key::Num9},
    {"PadA", Key::PadA}, {"PadB", Key::PadB}, {"PadStart", Key::PadStart}};
// Indexed by Action, so the order must match that enum: Left, Right, Up.
constexpr Key kArrows[] = {Key::Left, Key::Right, Key::Up};
}  // namespace

std::optional<Key> KeyFromName(std::string_view name) {
  for (const auto& [n, key] : kKeyNames) {
    if (name == n) return key;
  }
  return std::nullopt;
}

// Key::Other has no entry and gives "", which the recorder drops.
const char* KeyName(Key key) {
  for (const auto& [n, k] : kKeyNames) {
    if (k == key) return n;
  }
  return "";
}

// The range test relies on the enum order, where B to Num9 is an unbroken run of letters and
// digits. A, D, W and S sit earlier, beside the arrows, and so are tested one by one.
bool Bindable(Key k) {
  // Menus own the arrows, Enter, Escape and the rest; a gamepad has its own buttons.
  return k == Key::Space || k == Key::A || k == Key::D || k == Key::W || k == Key::S ||
         (k >= Key::B && k <= Key::Num9);
}

// The query is a member pointer, so the held and just-pressed checks share one list of keys. With
// GetKeyDown, a newly pressed bound key counts even while the arrow is already held.
bool Input::Held(Action a, bool (Input::*query)(Key) const) const {
  const size_t i = ActionIndex(a);
  return (this->*query)(kArrows[i]) || (this->*query)(bindings_[i]) || (a == Action::Up && (this->*query)(Key::PadA));
}

bool Input::GetAction(Action a) const { return Held(a, &Input::GetKey); }
bool Input::GetActionDown(Action a) const { return Held(a, &Input::GetKeyDown); }

bool Input::Bind(Action a, Key k) {
  // The action is checked here because ActionIndex turns an out-of-range value into 0, which would
  // rebind Left.
  if (!Bindable(k) || static_cast<size_t>(a) >= static_cast<size_t>(Action::Count)) return false;
  bindings_[ActionIndex(a)] = k;
  ++bindingsVersion_;
  return true;
}

// With Up bound to Space, pressing Space is recorded as "Up". Bindings are searched first, then
// the pad button, and other keys pass through unchanged.
Key Input::Recorded(Key k) const {
  for (size_t i = 0; i < static_cast<size_t>(Action::Count); ++i) {
    if (bindings_[i] == k) return kArrows[i];
  }
  if (k == Key::PadA) return Key::Up;
  return k;
}

// Opposite directions held together cancel: +1 and -1 give 0.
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
  // Holds where each kept touch stands as the frame opens. Later deltas are measured from there: a
  // finger at x 100 that moves to 104 and then 110 within the frame reports 10, not 6.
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
    // Marks the key as held, so a repeated down that arrives after listening has ended is not
    // taken for a fresh press.
    down_[Index(k)] = true;
    return;
  }
  if (recorder) recorder->Key(true, KeyName(Recorded(k)));
  // Key repeat sends further downs for a held key; the first alone sets the one-frame flags.
  if (!down_[Index(k)]) {
    pressed_[Index(k)] = true;
    anyKeyDown_ = true;
  }
  down_[Index(k)] = true;
}

void Input::KeyUp(Key k) {
  if (recorder) recorder->Key(false, KeyName(Recorded(k)));
  // Must be tested before down_ is cleared. A key tapped within one frame ends up not held, yet
  // with both its pressed and released flags set.
  if (down_[Index(k)]) released_[Index(k)] = true;
  down_[Index(k)] = false;
}

// Finished touches stay listed until the next BeginFrame, so a finger that lifts and lands again
// in one frame has two entries; this finds the live one. The pointer goes stale once touches_
// grows.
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

// The touch must be an element of touches_, since its index comes from its address.
void Input::Move(Touch& t, glm::vec2 position) {
  const size_t i = static_cast<size_t>(&t - touches_.data());
  t.position = position;
  t.deltaPosition = position - lastPositions_[i];
  // A touch that began this frame stays Began, or the game would miss its start.
  if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
}

void Input::TouchUp(int fingerId, glm::vec2 position) {
  Touch* t = FindActive(fingerId);
  if (!t) return;
  if (recorder) recorder->Touch("up", fingerId, position);
  const size_t i = static_cast<size_t>(t - touches_.data());
  t->position = position;
  t->deltaPosition = position - lastPositions_[i];
  // The entry remains so the game can read the end of the touch; the next BeginFrame drops it.
  t->phase = TouchPhase::Ended;
}

void Input::TypeText(std::string_view utf8) {
  if (recorder) recorder->Text(utf8);
  text_ += utf8;
}

void Input::ReleaseAll() {
  for (size_t k = 0; k < kKeys; ++k) {
    // A replay has no "release all": it lets go of each key, and each finger where it was.
    if (down_[k] && recorder) recorder->Key(false, KeyName(Recorded(static_cast<Key>(k))));
    if (down_[k]) released_[k] = true;
    down_[k] = false;
  }
  for (auto& t : touches_) {
    if (t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled && recorder)
      recorder->Touch("up", t.fingerId, t.position);
    // A touch that had already ended this frame keeps Ended rather than turning into a cancel.
    if (t.phase != TouchPhase::Ended) t.phase = TouchPhase::Canceled;
  }
}

}  // namespace rr
