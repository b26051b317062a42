/*
 * Drives SdlGamepads with a virtual SDL controller and checks what arrives in Input. Button and
 * Axis set the virtual device's state and then call Pump, which plays one input frame: it begins
 * the frame, lets SDL turn the state into events and hands them to the pads. Each such call is
 * thus a frame of its own, and the checks after it see that frame's presses.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/core/Log.h"
#include "engine/platform/sdl/SdlGamepads.h"

namespace rr {
namespace {

// A gamepad made by SDL itself: a virtual game controller, plugged in and out.
struct VirtualPad : ::testing::Test {
  SdlGamepads pads;
  Input in;
  SDL_Joystick* joy = nullptr;
  int index = -1;

  void SetUp() override {
    Log::SetQuiet(true);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr) << SDL_GetError();
    // Delivers the event for the newly attached pad, so tests start with it already known to pads.
    Pump();
  }
  void TearDown() override {
    // joy is null when SetUp failed early or a test has already closed it.
    if (joy) SDL_JoystickClose(joy);
    SDL_Quit();
  }
  void Pump() {
    // Must come before the events, so that the "down" checks report presses from this pump and not
    // from an earlier one.
    in.BeginFrame();
    SDL_JoystickUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e)) pads.Handle(e, in);
  }
  void Button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joy, b, down ? 1 : 0);
    Pump();
  }
  void Axis(SDL_GameControllerAxis a, int v) {
    SDL_JoystickSetVirtualAxis(joy, a, static_cast<Sint16>(v));
    Pump();
  }
};

TEST_F(VirtualPad, DpadStickAndButtonsBecomeMoves) {
  ASSERT_EQ(pads.count(), 1);
  Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  EXPECT_TRUE(in.GetActionDown(Action::Left));
  EXPECT_EQ(in.GetAxisRaw("Horizontal"), -1);
  Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  EXPECT_FALSE(in.GetAction(Action::Left));

  Button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_TRUE(in.GetActionDown(Action::Up));  // A jumps (and confirms in menus)
  Button(SDL_CONTROLLER_BUTTON_A, false);
  Button(SDL_CONTROLLER_BUTTON_B, true);
  EXPECT_TRUE(in.GetKeyDown(Key::PadB));
  Button(SDL_CONTROLLER_BUTTON_B, false);

  // The stick presses past half way, holds through small wobbles, lets go near the centre.
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 12000);
  // 12000 of 32767 is about 0.37, short of a press. The same value further down keeps the
  // direction held, because by then it is already pressed.
  EXPECT_FALSE(in.GetAction(Action::Right));
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  EXPECT_TRUE(in.GetActionDown(Action::Right));
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 12000);
  EXPECT_TRUE(in.GetAction(Action::Right));
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  EXPECT_FALSE(in.GetAction(Action::Right));
  Axis(SDL_CONTROLLER_AXIS_LEFTY, -32000);  // pushed away from the player: up
  EXPECT_TRUE(in.GetKeyDown(Key::Up));
  Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);

  // Held on the d-pad and the stick at once, a direction lasts until both let go.
  Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  EXPECT_TRUE(in.GetAction(Action::Right));
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  EXPECT_FALSE(in.GetAction(Action::Right));
}

TEST_F(VirtualPad, UnpluggingLetsGoAndAPadPluggedLaterWorks) {
  Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  ASSERT_TRUE(in.GetAction(Action::Right));
  SDL_JoystickClose(joy);
  // Keeps TearDown from closing the same joystick twice if a later assertion ends the test.
  joy = nullptr;
  SDL_JoystickDetachVirtual(index);
  Pump();
  EXPECT_EQ(pads.count(), 0);
  // The test never released the button, so the release has to come from handling the unplugging.
  EXPECT_FALSE(in.GetAction(Action::Right));

  index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                    SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0);
  joy = SDL_JoystickOpen(index);
  Pump();
  EXPECT_EQ(pads.count(), 1);
  // A press that arrives shows the new pad was opened for input, not merely counted.
  Button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_TRUE(in.GetActionDown(Action::Up));
}

}  // namespace
}  // namespace rr
