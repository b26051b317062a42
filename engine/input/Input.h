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
  Other,
  Count
};

// The key's name in the scripted-input text form ("Left", "Enter", ...); "" for Other.
const char* KeyName(Key key);
std::optional<Key> KeyFromName(std::string_view name);

class InputRecorder;

class Input {
 public:
  // When set, every event fed is also written down (the run's record).
  InputRecorder* recorder = nullptr;

  // Queries (the game's side).
  int touchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& GetTouch(int i) const { return touches_.at(static_cast<size_t>(i)); }
  // -1, 0 or 1 from the arrows and WASD; unknown axis names read 0.
  float GetAxisRaw(std::string_view axis) const;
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
  Touch* FindActive(int fingerId);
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
