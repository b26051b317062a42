#pragma once
// Drawing with no display and no X server: an OpenGL context from EGL on Mesa's
// surfaceless platform (software rendering when there is no GPU), with an
// off-screen framebuffer standing in for the screen. Headless runs use it for
// screenshots and recordings; the frame loop stays the headless one.
#include <memory>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Scene.h"

namespace rr {

class GlDevice;
class RenderContext;
struct Font;

class OffscreenPlatform {
 public:
  OffscreenPlatform();
  ~OffscreenPlatform();
  OffscreenPlatform(const OffscreenPlatform&) = delete;
  OffscreenPlatform& operator=(const OffscreenPlatform&) = delete;

  // A context and a width × height screen; the device becomes the render
  // context's. False (logged) when no context can be made.
  bool Open(Application& app, int width, int height, RenderContext& render);
  void SetFont(const Font* font);
  GlDevice& device();

  // Gives the scene's main camera the screen's size: call after the scene is
  // built, before its first frame.
  void Attach(Scene& scene);
  // The render phase of one frame (the scene's render callback).
  void Render(Scene& scene);
  // The screen as it stands, as a PNG. False (logged) on failure.
  bool Screenshot(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rr
