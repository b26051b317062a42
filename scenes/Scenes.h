#pragma once
// Scene builders, by name. Each builds its objects from templates and reads its
// editor values from assets/scenes/<name>.json.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Scene.h"

namespace rr {

// What the command line says about the scene being built.
struct SceneOptions {
  std::string assetsPath = "assets";
  std::string serverUrl;            // empty: the scene data's (or the config file's) default
  std::optional<int> seed;          // --seed N: no seed request
  // --seed-answer STORED@STEP: with --seed, draw from STORED until STEP, as a
  // client did whose seed answer came then (replays of posted runs).
  std::optional<int> seedBefore;
  int seedStep = -1;
  bool autostart = false;           // start a run once the seed is known, and again after each death
  int runs = -1;                    // with autostart: quit after this many deaths
  std::optional<float> volumeDb;    // --volume DB: this launch's level, not stored
  bool mute = false;                // --mute
  std::vector<std::string> levels;  // --levels DIR: the texts of its level files; empty: the game's own
};

// False (with a logged error) for an unknown name.
bool BuildScene(const std::string& name, Scene& scene, const SceneOptions& options);
std::vector<std::string> SceneNames();

}  // namespace rr
