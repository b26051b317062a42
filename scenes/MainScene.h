#pragma once
#include "game/GameMode.h"
#include "scenes/Scenes.h"

namespace rr {

// The main game; `mode` says which generator builds the world at first (the
// title lets the player switch).
void BuildMainScene(Scene& scene, const SceneOptions& options, GameMode::Mode mode = GameMode::Mode::Classic);

}  // namespace rr
