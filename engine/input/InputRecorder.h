#pragma once
// Writes down every input the game is fed, stamped with the step it belongs to,
// in the --input text form: a run's inputs with its seed replay the run.
#include <string>
#include <string_view>

#include <glm/glm.hpp>

namespace rr {

class InputRecorder {
 public:
  // The scene's step counter: an event fed now belongs to the step after it.
  const int* frameCount = nullptr;

  void Key(bool down, std::string_view keyName);
  void Touch(std::string_view action, int finger, glm::vec2 position);
  void Text(std::string_view utf8);
  // The application went to the background or came back: the game pauses a run
  // then, so a replay must too.
  void ApplicationPause(bool paused);
  // The drawable size: where touches land and how much of the world the view
  // shows. Written when it changes; call it before every step.
  void Screen(int width, int height);
  // Everything recorded so far, one event a line.
  const std::string& text() const { return text_; }
  size_t events() const { return events_; }

 private:
  void Line(std::string_view body);
  std::string text_;
  size_t events_ = 0;
  // Where the last line starts when it is a touch move, and whose and when.
  size_t lastMove_ = std::string::npos;
  int lastMoveFinger_ = 0;
  int lastMoveStep_ = 0;
  int screenWidth_ = 0, screenHeight_ = 0;
};

}  // namespace rr
