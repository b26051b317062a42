#pragma once
// A scene with the engine services its components reach, owned in one place.
// Members are declared so that the scene goes first: components may still reach
// the mixer, the HTTP client or the physics world while they are torn down.
// Suites derive from it and build their objects in their own constructors.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/audio/Mixer.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Trace.h"
#include "engine/input/Input.h"
#include "engine/net/Http.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/storage/Settings.h"
#include "engine/render/RenderContext.h"

namespace rr::test {

// What the scene gets besides the application and the input, e.g.
//   TestScene(TestSceneOptions().WithMixer(48000).WithSettings(folder))
struct TestSceneOptions {
  bool physics = true;              // in the services and stepped by the scene
  bool trace = false;               // in the services; lines kept in memory
  int mixerRate = 0;                // > 0: a mixer at this sample rate
  std::optional<HttpOptions> http;  // set: an HTTP client with these options
  std::string settingsFolder;       // non-empty: stored settings in this folder
  bool freshFolder = false;         // the folder is emptied first and removed at the end

  TestSceneOptions& WithoutPhysics() {
    physics = false;
    return *this;
  }
  TestSceneOptions& WithTrace() {
    trace = true;
    return *this;
  }
  TestSceneOptions& WithMixer(int sampleRate) {
    mixerRate = sampleRate;
    return *this;
  }
  TestSceneOptions& WithHttp(const HttpOptions& options) {
    http = options;
    return *this;
  }
  // The folder outlives the scene, for what a later scene should find.
  TestSceneOptions& WithSettings(std::string folder) {
    settingsFolder = std::move(folder);
    freshFolder = false;
    return *this;
  }
  // The folder is emptied first and removed with the scene.
  TestSceneOptions& WithFreshSettings(std::string folder) {
    settingsFolder = std::move(folder);
    freshFolder = true;
    return *this;
  }
};

struct TestScene {
  static constexpr float kFrameTime = 1.0f / 60;

  Application app;
  Input input;
  PhysicsSystem physics;
  RenderContext render;  // no device: set render.device to draw
  Trace trace;
  std::optional<Mixer> mixer;
  std::optional<HttpClient> http;
  std::string folder;
  bool removeFolder = false;
  std::unique_ptr<Settings> settings;
  Services svc;
  std::unique_ptr<Scene> scene;

  explicit TestScene(const TestSceneOptions& options = {})
      : folder(options.settingsFolder), removeFolder(options.freshFolder && !folder.empty()) {
    Log::SetQuiet(true);
    svc.app = &app;
    svc.input = &input;
    svc.render = &render;
    if (options.physics) svc.physics = &physics;
    if (options.trace) {
      trace.keepLines = true;
      svc.trace = &trace;
    }
    if (options.mixerRate > 0) svc.mixer = &mixer.emplace(options.mixerRate);
    if (options.http) svc.http = &http.emplace(*options.http);
    if (!folder.empty()) {
      if (removeFolder) std::filesystem::remove_all(folder);
      settings = std::make_unique<Settings>(folder);
      svc.settings = settings.get();
    }
    scene = std::make_unique<Scene>(svc);
    if (options.physics) scene->AddSystem(&physics);
  }
  TestScene(const TestScene&) = delete;
  TestScene& operator=(const TestScene&) = delete;
  ~TestScene() {
    scene.reset();
    settings.reset();
    if (removeFolder) std::filesystem::remove_all(folder);
  }

  void Frame(float dt = kFrameTime, const std::function<void()>& render = {}) { scene->RunFrame(dt, render); }

  // A folder of this name in the system's temporary folder, one per test
  // process: CTest runs the cases of one suite side by side.
  static std::string TempFolder(std::string_view name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(getpid()))).string();
  }
};

}  // namespace rr::test
