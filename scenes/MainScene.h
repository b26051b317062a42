#pragma once
#include "scenes/Scenes.h"

namespace rr {

void BuildMainScene(Scene& scene, const SceneOptions& options);

}  // namespace rr
