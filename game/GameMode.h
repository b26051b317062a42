#pragma once
// Which generator builds the world: the chunk generator (CLASSIC, the seeded
// world of the online board), the spawn tables (TABLES) or the level files
// (LEVELS). The game manager knows only the chunk generator; this component
// switches the others in, tells them when a run starts and ends, and keeps a
// local best per mode that never goes to the online board.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class Ladder;
class LadderGenerator;
class LadderGenerator1;
class LadderGenerator2;
class CoinGenerator;
class Text;

class GameMode : public Component {
 public:
  enum class Mode { Classic, Tables, Levels };
  static constexpr int kModes = 3;

  // "CLASSIC", "TABLES", "LEVELS".
  static const char* Name(Mode m);
  // The stored-settings key of a mode's best score.
  static std::string HighScoreKey(Mode m);

  Ref<LadderGenerator> chunks;
  Ref<CoinGenerator> coins;
  Ref<LadderGenerator1> tables;
  Ref<LadderGenerator2> levels;
  // Shows the mode's name on the game-over screen.
  Ref<Text> label;

  Mode mode = Mode::Classic;

  void Start() override;
  void Update() override;

  // Switches the world over (between runs only; false during one). The other
  // generators' ladders go and the chosen one starts a fresh field.
  bool Choose(Mode m);
  // The next mode in title order, wrapping.
  bool Next();

  // The first ladder of the run and the object the ladders are children of,
  // whichever generator builds them (null when none does).
  Ladder* FirstLadder() const;
  GameObject* LadderParent() const;

 private:
  void Apply(bool fresh);
  bool wasInTut_ = false;
  bool wasInGame_ = false;
};

}  // namespace rr
