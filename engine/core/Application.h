#pragma once
#include <string>

namespace rr {

// What the running program knows about itself and its platform.
struct Application {
  std::string version = "0.1.0";
  std::string dataPath;          // persistent data folder
  std::string assetsPath = "assets";
  int targetFrameRate = -1;      // -1: platform default
  int screenWidth = 450;         // drawable size in pixels
  int screenHeight = 800;
  bool headless = false;
  bool quitRequested = false;
  void Quit() { quitRequested = true; }
};

}  // namespace rr
