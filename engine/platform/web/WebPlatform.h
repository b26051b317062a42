#pragma once
// The browser: a WebGL 2 canvas, html5 events (keys, touches, the mouse as
// touch 0, focus, page visibility), the browser's frame clock, a hidden text
// field that brings up a phone's keyboard for the name, and stored settings
// kept in IndexedDB (mounted before main by the page's pre-script). A hidden
// page pauses the game as a lost window focus does on the desktop.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Scene.h"
#include "engine/input/Input.h"

namespace rr {

class Settings;
class GlDevice;
class RenderContext;
struct Font;

struct WebOptions {
  std::string canvas = "#canvas";  // CSS selector of the page's canvas
};

class WebPlatform {
 public:
  WebPlatform();
  ~WebPlatform();
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  // Makes the WebGL 2 context and hooks the page's events. False (logged)
  // when the browser has no WebGL 2.
  bool Open(Application& app, Settings* settings, const WebOptions& options, RenderContext& render);
  void SetFont(const Font* font);

  // Work done each frame before the scene runs (network polling).
  std::function<void(Scene&)> beforeFrame;

  // Hands the frame loop to the browser and returns at once; the page runs the
  // game from then on. Everything passed in must live as long as the page.
  void Run(Scene& scene, Input& input);

  // The page's own origin ("http://host:8080"): the score server that served it.
  static std::string PageOrigin();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rr
