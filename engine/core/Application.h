#pragma once
#include <functional>
#include <string>

namespace rr {

class Scene;

// What the running program knows about itself and its platform.
struct Application {
  std::string version = "0.1.0";
  std::string dataPath;          // persistent data folder
  std::string assetsPath = "assets";
  int targetFrameRate = -1;      // -1: platform default
  int screenWidth = 450;         // drawable size in pixels
  int screenHeight = 800;
  bool headless = false;
  // Frames become pictures (a window, or a headless screenshot or recording). Work
  // that only shapes what is drawn may be skipped without them.
  bool drawn = true;
  bool quitRequested = false;
  void Quit() { quitRequested = true; }

  // Another scene by name (a mode on the title): at the end of this frame the
  // scene is emptied and loadScene builds the new one into it. Without a loader
  // (tests) the request is dropped.
  std::string sceneRequest;
  std::function<bool(Scene&, const std::string&)> loadScene;
};

}  // namespace rr
