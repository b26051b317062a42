/*
 * Maps scene names to the functions that fill a Scene, and runs the one asked for. Building and
 * listing names both read the same table, so a new entry there is at once buildable and listed.
 * Three of the names share one builder and differ only in the game mode passed to it.
 */
#include "scenes/Scenes.h"

#include <functional>
#include <map>

#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "scenes/Climber3DScene.h"
#include "scenes/MainScene.h"

namespace rr {
namespace {

void BuildEmpty(Scene& scene, const SceneOptions&) {
  Scene::BuildScope scope(scene);
  GameObject* cam = scene.CreateObject("Main Camera");
  cam->tag = "MainCamera";
  cam->transform().SetPosition({0, 1, -10});
  cam->AddComponent<Camera>();
}

using Builder = std::function<void(Scene&, const SceneOptions&)>;

const std::map<std::string, Builder>& Builders() {
  // Built on the first call and then kept, so the returned reference stays valid between calls.
  static const std::map<std::string, Builder> builders = {
      {"empty", BuildEmpty},
      {"main", [](Scene& s, const SceneOptions& o) { BuildMainScene(s, o); }},
      {"tables", [](Scene& s, const SceneOptions& o) { BuildMainScene(s, o, {.mode = GameMode::Mode::Tables}); }},
      {"levels", [](Scene& s, const SceneOptions& o) { BuildMainScene(s, o, {.mode = GameMode::Mode::Levels}); }},
      {"climber3d", BuildClimber3DScene},
  };
  return builders;
}

}  // namespace

bool BuildScene(const std::string& name, Scene& scene, const SceneOptions& options) {
  const auto& builders = Builders();
  auto it = builders.find(name);
  // The scene is still untouched when an unknown name is turned away.
  if (it == builders.end()) {
    Log::Error(Str("unknown scene '", name, "'"));
    return false;
  }
  it->second(scene, options);
  return true;
}

std::vector<std::string> SceneNames() {
  std::vector<std::string> names;
  // The map is ordered by key, so the names come out alphabetically, "climber3d" first, whatever
  // their order in the table.
  for (const auto& [name, builder] : Builders()) names.push_back(name);
  return names;
}

}  // namespace rr
