#pragma once
// Player input as the game reads it: touches, the raw axes "Horizontal" and
// "Vertical", and keys. Fed by a platform (SDL events) or a script, once per frame.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace rr {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  glm::vec2 position{0};       // pixels, origin bottom-left
  glm::vec2 deltaPosition{0};  // movement since the last frame
  TouchPhase phase = TouchPhase::Began;
};

enum class Key {
  Left, Right, Up, Down, A, D, W, S,
  Space, Enter, Escape, Tab, Backspace, Delete, Home, End, F11, PageUp, PageDown,
  B, C, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, T, U, V, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  PadA, PadB, PadStart,  // a gamepad's face buttons; its d-pad and stick feed the arrows
  Other,
  Count
};

// The key's name in the scripted-input text form ("Left", "Enter", ...); "" for Other.
const char* KeyName(Key key);
std::optional<Key> KeyFromName(std::string_view name);

// The moves a player makes. Each is bound to one key the player may change;
// the arrows always act too, so a bad binding never locks anyone out.
enum class Action { Left, Right, Up, Count };
// Keys a move may be bound to: letters, digits and Space.
bool Bindable(Key k);

class InputRecorder;

class Input {
 public:
  // When set, every event fed is also written down (the run's record).
  InputRecorder* recorder = nullptr;

  // Queries (the game's side).
  int touchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& GetTouch(int i) const { return touches_.at(static_cast<size_t>(i)); }
  // -1, 0 or 1 from the arrows and the bound keys (S for down); unknown axis names read 0.
  float GetAxisRaw(std::string_view axis) const;
  // A move: its arrow, its bound key, and for Up a gamepad's jump button.
  bool GetAction(Action a) const;
  bool GetActionDown(Action a) const;

  // The key bound to each move (A, D and W unless remapped).
  Key binding(Action a) const { return bindings_[ActionIndex(a)]; }
  // False (and nothing changes) for a key that cannot be bound.
  bool Bind(Action a, Key k);
  // The next key pressed becomes the move's key when it is bindable, else
  // cancels; either way the game does not see it pressed.
  // bindingsVersion counts up on every change, for storing.
  void ListenForBinding(Action a) { listening_ = a; }
  bool listening(Action a) const { return listening_ == a; }
  int bindingsVersion() const { return bindingsVersion_; }
  bool GetKey(Key k) const { return down_[Index(k)]; }
  bool GetKeyDown(Key k) const { return pressed_[Index(k)]; }
  bool GetKeyUp(Key k) const { return released_[Index(k)]; }
  bool anyKey() const;
  bool anyKeyDown() const { return anyKeyDown_; }
  // Text typed this frame (UTF-8), for input fields.
  const std::string& textInput() const { return text_; }

  // Feeding (the platform's side). Call BeginFrame before the frame's events.
  void BeginFrame();
  void KeyDown(Key k);
  void KeyUp(Key k);
  void TouchDown(int fingerId, glm::vec2 position);
  void TouchMove(int fingerId, glm::vec2 position);
  void TouchUp(int fingerId, glm::vec2 position);
  void TypeText(std::string_view utf8);
  // Lets go of everything (focus lost).
  void ReleaseAll();

 private:
  // Out-of-range keys map to Other rather than past the arrays.
  static size_t Index(Key k) {
    const size_t i = static_cast<size_t>(k);
    return i < static_cast<size_t>(Key::Count) ? i : static_cast<size_t>(Key::Other);
  }
  static size_t ActionIndex(Action a) {
    const size_t i = static_cast<size_t>(a);
    return i < static_cast<size_t>(Action::Count) ? i : 0;
  }
  bool Held(Action a, bool (Input::*query)(Key) const) const;
  // What the record keeps: a bound key as its move's arrow, so a replay needs no bindings.
  Key Recorded(Key k) const;
  Touch* FindActive(int fingerId);
  Key bindings_[static_cast<size_t>(Action::Count)] = {Key::A, Key::D, Key::W};
  Action listening_ = Action::Count;
  int bindingsVersion_ = 0;
  void Move(Touch& t, glm::vec2 position);
  static constexpr size_t kKeys = static_cast<size_t>(Key::Count);
  bool down_[kKeys] = {};
  bool pressed_[kKeys] = {};
  bool released_[kKeys] = {};
  bool anyKeyDown_ = false;
  std::vector<Touch> touches_;
  std::vector<glm::vec2> lastPositions_;
  std::string text_;
};

}  // namespace rr
