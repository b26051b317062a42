#pragma once
// The UI canvas and the game's seven screens (title, settings, leaderboard,
// hints, in-game, pause, game over) with their buttons bound to the game
// manager's screen operations.
#include "engine/core/Scene.h"

namespace rr {

class Atlas;
class GameManager;
class SceneData;

// Creates the object "Canvas" (canvas, scaler, event system) and the panels
// below it; sets the manager's screen fields, the leaderboard's row template,
// content and version text, and the audio controller's volume slider. Values
// come from the "Screens" section of the scene data. Call it inside or after
// the scene's build scope, once the manager, leaderboard and audio exist.
void BuildScreens(Scene& scene, GameManager& gm, const Atlas& atlas, const SceneData& data);

}  // namespace rr
