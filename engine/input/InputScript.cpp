/*
 * Reads a text script into a list of events sorted by frame and plays it into an Input. Parse
 * builds the list, stopping at the first bad line, and Load does the same from a file. Apply then
 * walks the list with a cursor that moves forward, so frames should be passed in rising order.
 * Key, touch and text events go to the Input, while screen and pause events go to the callbacks.
 */
#include "engine/input/InputScript.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace rr {

std::optional<InputScript> InputScript::Parse(const std::string& text, std::string& error) {
  InputScript script;
  std::istringstream lines(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(lines, line)) {
    ++lineNo;
    // Comments are cut before anything is parsed, so typed text cannot contain '#' either.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    Event e;
    std::string kind;
    if (!(in >> e.frame)) {
      // A line left blank, or holding just a comment, is skipped; the '\r' allows for Windows line
      // ends.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      error = "line " + std::to_string(lineNo) + ": expected a frame number";
      return std::nullopt;
    }
    if (e.frame < 1 || !(in >> kind)) {
      error = "line " + std::to_string(lineNo) + ": expected a frame >= 1 and an event";
      return std::nullopt;
    }
    std::string action;
    if (kind == "key") {
      std::string name;
      in >> action >> name;
      // A missing name stays empty, matches no key and ends in the same error as an unknown one.
      auto key = KeyFromName(name);
      if (!key || (action != "down" && action != "up")) {
        error = "line " + std::to_string(lineNo) + ": expected 'key down|up <name>'";
        return std::nullopt;
      }
      e.type = action == "down" ? Event::Type::KeyDown : Event::Type::KeyUp;
      e.key = *key;
    } else if (kind == "touch") {
      in >> action >> e.finger >> e.position.x >> e.position.y;
      // The stream fails if the finger or a coordinate is missing or is not a number.
      if (in.fail() || (action != "down" && action != "move" && action != "up")) {
        error = "line " + std::to_string(lineNo) + ": expected 'touch down|move|up <finger> <x> <y>'";
        return std::nullopt;
      }
      e.type = action == "down" ? Event::Type::TouchDown
                                : (action == "move" ? Event::Type::TouchMove : Event::Type::TouchUp);
    } else if (kind == "screen") {
      in >> e.screen.x >> e.screen.y;
      if (in.fail() || e.screen.x < 1 || e.screen.y < 1 || e.screen.x > 16384 || e.screen.y > 16384) {
        error = "line " + std::to_string(lineNo) + ": expected 'screen <width> <height>'";
        return std::nullopt;
      }
      e.type = Event::Type::Screen;
    } else if (kind == "app") {
      in >> action;
      if (action != "pause" && action != "resume") {
        error = "line " + std::to_string(lineNo) + ": expected 'app pause|resume'";
        return std::nullopt;
      }
      e.type = action == "pause" ? Event::Type::Pause : Event::Type::Resume;
    } else if (kind == "text") {
      // Takes the rest of the line, so spaces between words survive while those before the text
      // are dropped.
      std::getline(in >> std::ws, e.text);
      e.type = Event::Type::Text;
    } else {
      error = "line " + std::to_string(lineNo) + ": unknown event '" + kind + "'";
      return std::nullopt;
    }
    script.events_.push_back(std::move(e));
  }
  // Lines may come in any frame order, but Apply needs them sorted. The sort is stable so that a
  // "key down" and "key up" both stamped 5 keep their order in the script.
  std::stable_sort(script.events_.begin(), script.events_.end(),
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
  return script;
}

std::optional<InputScript> InputScript::Load(const std::string& path, std::string& error) {
  std::ifstream f(path);
  if (!f) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return Parse(ss.str(), error);
}

std::optional<glm::ivec2> InputScript::StartScreen() const {
  for (const Event& e : events_) {
    // Events are sorted and start at frame 1, so nothing past this point can qualify.
    if (e.frame > 1) break;
    if (e.type == Event::Type::Screen) return e.screen;
  }
  return std::nullopt;
}

void InputScript::Apply(int frame, Input& input) {
  // Testing with <= also catches up on frames that were passed over: with events at 1, 2 and 4,
  // Apply(1) followed by Apply(4) runs the last two in the second call. The cursor keeps an event
  // from being applied twice.
  while (next_ < events_.size() && events_[next_].frame <= frame) {
    const Event& e = events_[next_++];
    switch (e.type) {
      case Event::Type::KeyDown: input.KeyDown(e.key); break;
      case Event::Type::KeyUp: input.KeyUp(e.key); break;
      case Event::Type::TouchDown: input.TouchDown(e.finger, e.position); break;
      case Event::Type::TouchMove: input.TouchMove(e.finger, e.position); break;
      case Event::Type::TouchUp: input.TouchUp(e.finger, e.position); break;
      case Event::Type::Text: input.TypeText(e.text); break;
      case Event::Type::Screen:
        if (onScreen) onScreen(e.screen);
        break;
      case Event::Type::Pause:
      case Event::Type::Resume:
        if (onApplicationPause) onApplicationPause(e.type == Event::Type::Pause);
        break;
    }
  }
}

}  // namespace rr
