#pragma once
// Scene builders, by name. Each builds its objects from templates and reads its
// editor values from assets/scenes/<name>.json.
#include <string>
#include <vector>

#include "engine/core/Scene.h"

namespace rr {

struct SceneOptions {
  std::string assetsPath = "assets";
};

// False (with a logged error) for an unknown name.
bool BuildScene(const std::string& name, Scene& scene, const SceneOptions& options);
std::vector<std::string> SceneNames();

}  // namespace rr
