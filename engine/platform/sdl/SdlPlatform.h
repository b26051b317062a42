#pragma once
// A desktop window: SDL2 for the window, events and the GL context, the GL
// device for drawing. The frame loop polls events into Input, runs the scene's
// phases on the real clock and presents with vsync (or sleeps to the target
// frame time when vsync is missing). Never busy-waits.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Scene.h"
#include "engine/input/Input.h"

namespace rr {

class Settings;
class FrameStats;
class RenderContext;
class GlDevice;
class InputScript;
struct Font;

struct SdlOptions {
  std::string title = "Rung Rush";
  int windowWidth = 0;   // 0: the stored "windowWidth"/"windowHeight", else the default below
  int windowHeight = 0;
  // The default window is the largest whole multiple of this size (the game's
  // design resolution) that fits the display, so pixel art scales by whole
  // pixels; unset, 450 × 800.
  int unitWidth = 0, unitHeight = 0;
  bool fullscreen = false;
  long long frames = -1;       // -1: until the window closes or the game quits
  std::string screenshotPath;  // PNG of the last frame, read back from the screen (needs frames)
  // Resize the window after this many frames (tests of the set-up on a new shape).
  long long resizeAtFrame = -1;
  int resizeWidth = 0, resizeHeight = 0;
  bool statsOverlay = false;  // start with the frame-time overlay (F3) shown
};

class SdlPlatform {
 public:
  SdlPlatform();
  ~SdlPlatform();
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  // Opens the window and its GL context; the window's GL device becomes the
  // render context's. False (logged) without a display or GL.
  bool Open(Application& app, Settings* settings, const SdlOptions& options, RenderContext& render);
  void SetFont(const Font* font);
  GlDevice& device();

  // Work done each frame before the scene runs (network polling).
  std::function<void(Scene&)> beforeFrame;
  // Replayed on top of the window's own events, stamped by frame number as headless.
  InputScript* script = nullptr;
  // When set, every shown frame's update, render submission and swap wait are
  // added to it (--stats). F3 shows the last second's figures over the game.
  FrameStats* stats = nullptr;

  // Runs until the window closes, the game quits or the frame count is reached;
  // then sends the quit notification. Returns the number of frames run; false
  // in `ok` when a screenshot could not be written.
  long long Run(Scene& scene, Input& input, const SdlOptions& options, bool* ok = nullptr);

 struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rr
