/*
 * Turns SDL controller events into key presses and releases. Handle finds the pad by its instance
 * id, notes which directions were held, changes the d-pad or stick state, and lets Update send the
 * difference as arrow keys. The A, B and Start buttons skip that comparison and go straight to
 * Input.
 */
#include "engine/platform/sdl/SdlGamepads.h"

#include "engine/core/Log.h"

namespace rr {
namespace {

// In the order of the indexes Handle writes into dpad and stick; the two must change together.
constexpr Key kArrows[4] = {Key::Left, Key::Right, Key::Up, Key::Down};
// The stick presses past half way and lets go under a third, so a resting
// thumb near the edge does not flutter.
constexpr int kPress = 16384, kRelease = 10923;

}  // namespace

SdlGamepads::~SdlGamepads() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
}

void SdlGamepads::OpenAll() {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) Open(i);
}

void SdlGamepads::Open(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  // SDL also announces pads present at start-up, so one that OpenAll took can arrive here again.
  if (pads_.contains(id)) return;
  SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
  if (!c) {
    Log::Warning(Str("gamepad: cannot open ", deviceIndex, ": ", SDL_GetError()));
    return;
  }
  const char* name = SDL_GameControllerName(c);
  Log::Info(Str("gamepad: ", name ? name : "unnamed", " connected"));
  pads_[id].controller = c;
}

// A direction is held while the d-pad or the stick holds it. With both on left, letting go of one
// sends nothing; the key goes up with the second.
void SdlGamepads::Update(Pad& pad, Input& input, const bool before[4]) {
  for (int i = 0; i < 4; ++i) {
    const bool now = pad.dpad[i] || pad.stick[i];
    if (now && !before[i]) input.KeyDown(kArrows[i]);
    if (!now && before[i]) input.KeyUp(kArrows[i]);
  }
}

bool SdlGamepads::Handle(const SDL_Event& e, Input& input) {
  switch (e.type) {
    // For an added pad `which` is a device index; in the other events it is the instance id that
    // keys pads_.
    case SDL_CONTROLLERDEVICEADDED: Open(e.cdevice.which); return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
      auto it = pads_.find(e.cdevice.which);
      if (it == pads_.end()) return true;
      // A pad pulled out mid-press lets go of what it held.
      Pad& pad = it->second;
      bool before[4];
      for (int i = 0; i < 4; ++i) before[i] = pad.dpad[i] || pad.stick[i];
      // Clears the directions but keeps the controller, which is still to be closed below.
      pad = Pad{pad.controller};
      Update(pad, input, before);
      for (Key k : {Key::PadA, Key::PadB, Key::PadStart}) input.KeyUp(k);
      SDL_GameControllerClose(pad.controller);
      pads_.erase(it);
      Log::Info("gamepad: disconnected");
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      auto it = pads_.find(e.cbutton.which);
      if (it == pads_.end()) return true;
      Pad& pad = it->second;
      const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
      auto press = [&](Key k) { down ? input.KeyDown(k) : input.KeyUp(k); };
      bool before[4];
      for (int i = 0; i < 4; ++i) before[i] = pad.dpad[i] || pad.stick[i];
      switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: pad.dpad[0] = down; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: pad.dpad[1] = down; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: pad.dpad[2] = down; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: pad.dpad[3] = down; break;
        case SDL_CONTROLLER_BUTTON_A: press(Key::PadA); break;
        case SDL_CONTROLLER_BUTTON_B: press(Key::PadB); break;
        case SDL_CONTROLLER_BUTTON_START: press(Key::PadStart); break;
        default: break;
      }
      Update(pad, input, before);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      auto it = pads_.find(e.caxis.which);
      if (it == pads_.end()) return true;
      Pad& pad = it->second;
      const int v = e.caxis.value;
      int neg = -1, pos = -1;
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) neg = 0, pos = 1;
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) neg = 2, pos = 3;  // SDL's y grows downwards
      if (neg < 0) return true;
      bool before[4];
      for (int i = 0; i < 4; ++i) before[i] = pad.dpad[i] || pad.stick[i];
      // At 12000 a direction already held stays held, but a new one is not pressed.
      auto side = [&](int i, int amount) { pad.stick[i] = pad.stick[i] ? amount > kRelease : amount > kPress; };
      // One reading settles both sides: -20000 gives left 20000 and right -20000, so a flick
      // across releases one arrow and presses the other.
      side(neg, -v);
      side(pos, v);
      Update(pad, input, before);
      return true;
    }
    default: return false;
  }
}

}  // namespace rr
