#pragma once
#include <functional>
#include <string>

#include "game/GameMode.h"
#include "scenes/Scenes.h"

namespace rr {

class GameManager;
class SceneData;

// What another scene built on the main game changes in it.
struct MainSceneVariant {
  std::string data = "main";   // editor values from assets/scenes/<data>.json
  bool cameraScroller = true;  // false: the camera stays where the scene data puts it
  // Every cell code gets a plain ladder of its speed class (slide-ups, snakes,
  // reverse and follow ladders act through the sprite player only).
  bool plainLadders = false;
  // Builds the character in place of the sprite player; the game manager then has no `player`.
  std::function<void(Scene&, GameManager&, const SceneData&)> character = nullptr;
  // Which generator builds the world at first (the title lets the player switch).
  GameMode::Mode mode = GameMode::Mode::Classic;
};

void BuildMainScene(Scene& scene, const SceneOptions& options, const MainSceneVariant& variant = {});

}  // namespace rr
