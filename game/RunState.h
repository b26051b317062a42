#pragma once
// The run state the world reads every frame: whether a run is on, paused, and
// its pace. The game manager is the one that has it (GameManager::instance);
// readers include only this header.

namespace rr {

struct RunState {
  bool inGame = false;
  // The pause screen or its count-in is up. The world's clock stands still
  // meanwhile (Time::worldStopped): ladders, spawns, coins, score, timeInGame.
  bool isPaused = false;
  // Pace multiplier of the whole world: 16 in the warm-up, 0 while frozen, ramps to 1.
  float tutorialSpeed = 1;
  // Extra pace from combo and difficulty.
  float comboSpeed = 0;
  float timeInGame = 0;

  // The game manager's, or a state with no run (the values above) when there is none.
  static const RunState& Current() { return current_ ? *current_ : kNone; }

 private:
  static const RunState kNone;
  static inline const RunState* current_ = nullptr;  // set with GameManager::instance
  friend class GameManagerInstance;
};

inline const RunState RunState::kNone{};

}  // namespace rr
