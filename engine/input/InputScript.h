#pragma once
// Scripted input: frame-stamped key and touch events, so tests replay exact gestures.
//
// One event per line, '#' starts a comment:
//   <frame> key down|up <Left|Right|Up|Down|A|D|W|S|Space|Enter|Escape|Tab|Backspace|PageUp|PageDown|...>
//   <frame> touch down|move|up <finger> <x> <y>      (pixels, origin bottom-left)
//   <frame> text <utf8 text to type>
//   <frame> app pause|resume                          (the application left or came back)
//   <frame> screen <width> <height>                   (drawable pixels, 1 to 16384)
// Events stamped N are applied just before frame N runs; the first frame is 1.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/input/Input.h"

namespace rr {

class InputScript {
 public:
  struct Event {
    int frame = 0;
    enum class Type { KeyDown, KeyUp, TouchDown, TouchMove, TouchUp, Text, Pause, Resume, Screen } type = Type::KeyDown;
    Key key = Key::Other;
    int finger = 0;
    glm::vec2 position{0};
    glm::ivec2 screen{0};
    std::string text;
  };

  // Parses the text; on a bad line returns nullopt and describes it in error.
  static std::optional<InputScript> Parse(const std::string& text, std::string& error);
  static std::optional<InputScript> Load(const std::string& path, std::string& error);
  // Applies every event stamped with this frame.
  void Apply(int frame, Input& input);
  // Told of "app" events (true: pause); unset, they change nothing.
  std::function<void(bool)> onApplicationPause;
  // Told of "screen" events; unset, they change nothing.
  std::function<void(glm::ivec2)> onScreen;
  // The size a "screen" event on the first frame names: the screen the run began on.
  std::optional<glm::ivec2> StartScreen() const;
  const std::vector<Event>& events() const { return events_; }

 private:
  std::vector<Event> events_;  // sorted by frame, stable
  size_t next_ = 0;
};

}  // namespace rr
