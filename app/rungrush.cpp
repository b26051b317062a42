// rungrush: the game. Runs in a window, or headless for tests, bots and benchmarks.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/platform/headless/HeadlessPlatform.h"
#include "scenes/Scenes.h"

#ifndef RUNGRUSH_VERSION
#define RUNGRUSH_VERSION "0.0.0"
#endif

namespace {

std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/rungrush";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/rungrush";
  return ".rungrush";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Rung Rush: climb the moving ladders."};
  bool headless = false;
  long long frames = -1;
  float dt = 1.0f / 60.0f;
  std::string sceneName = "main";
  std::string dataDir;
  std::string inputFile;
  bool verbose = false;
  cli.set_version_flag("--version", std::string("rungrush ") + RUNGRUSH_VERSION);
  cli.add_flag("--headless", headless, "Run without a window or audio device, as fast as possible");
  cli.add_option("--frames", frames, "Exit with status 0 after this many frames")->check(CLI::NonNegativeNumber);
  cli.add_option("--dt", dt, "Fixed frame time in seconds (headless default 1/60)")->check(CLI::PositiveNumber);
  cli.add_option("--scene", sceneName, "Scene to run (main, empty)");
  cli.add_option("--data-dir", dataDir, "Folder for settings and logs (default: the user's data folder)");
  cli.add_option("--input", inputFile, "Scripted input: frame-stamped key and touch events");
  cli.add_flag("--verbose", verbose, "Log debug messages");
  CLI11_PARSE(cli, argc, argv);

  if (verbose) rr::Log::SetLevel(rr::LogLevel::Debug);
  if (dataDir.empty()) dataDir = DefaultDataDir();
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) {
    rr::Log::Error(rr::Str("cannot create data folder ", dataDir, ": ", ec.message()));
    return 1;
  }
  rr::Log::SetFile(dataDir + "/rungrush.log");

  rr::Application app;
  app.version = RUNGRUSH_VERSION;
  app.dataPath = dataDir;
  app.headless = headless;
  rr::Input input;
  rr::Services services;
  services.app = &app;
  services.input = &input;
  rr::Scene scene(services);

  rr::InputScript script;
  bool haveScript = false;
  if (!inputFile.empty()) {
    std::string error;
    auto loaded = rr::InputScript::Load(inputFile, error);
    if (!loaded) {
      rr::Log::Error(rr::Str("--input: ", error));
      return 2;
    }
    script = std::move(*loaded);
    haveScript = true;
  }

  if (!rr::BuildScene(sceneName, scene, rr::SceneOptions{})) return 2;

  if (!headless) {
    rr::Log::Warning("no window support in this build yet; running headless");
  }
  rr::HeadlessPlatform platform;
  if (haveScript) platform.script = &script;
  rr::HeadlessOptions options;
  options.deltaTime = dt;
  options.frames = frames;
  platform.Run(scene, input, options);
  return 0;
}
