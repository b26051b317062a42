#pragma once
// Gamepads through SDL's game-controller interface, fed into Input as keys: the
// d-pad and left stick press the arrows (moves and menus alike), A jumps and
// confirms, B and Start go back. Pads may come and go while the game runs.
#include <SDL.h>

#include <map>

#include "engine/input/Input.h"

namespace rr {

class SdlGamepads {
 public:
  SdlGamepads() = default;
  ~SdlGamepads();
  SdlGamepads(const SdlGamepads&) = delete;
  SdlGamepads& operator=(const SdlGamepads&) = delete;

  // Opens the pads already plugged in (SDL's game-controller subsystem must be up).
  void OpenAll();
  // True when the event was a gamepad's.
  bool Handle(const SDL_Event& e, Input& input);
  int count() const { return static_cast<int>(pads_.size()); }

 private:
  struct Pad {
    SDL_GameController* controller = nullptr;
    bool dpad[4] = {};   // left, right, up, down
    bool stick[4] = {};
  };
  void Open(int deviceIndex);
  void Update(Pad& pad, Input& input, const bool before[4]);
  std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace rr
