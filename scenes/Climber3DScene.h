#pragma once
#include "scenes/Scenes.h"

namespace rr {

// The main game's ladders, screens and game manager with the modelled 3D climber
// and falling bricks in place of the sprite player; the camera stays put.
void BuildClimber3DScene(Scene& scene, const SceneOptions& options);

}  // namespace rr
