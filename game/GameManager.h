#pragma once
// The one component that owns a run: run state, pacing, score, the combo-driven
// pace the world reads each frame, the clean-up at death, and the named random
// streams with their seed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Handle.h"
#include "engine/core/Routine.h"
#include "game/RandomStreams.h"
#include "game/RunState.h"

namespace rr {

class Text;
class InputField;
class SpriteRenderer;
class Leaderboard;
class MovementController;
class LadderGenerator;
class CoinGenerator;
class BackgroundGenerator;
class Logger;

class GameManager;

// The one game manager (GameManager::instance), used like a plain pointer. Setting
// it also points RunState::Current at its run state, which every ladder, coin and
// line reads each frame: the read is then inline.
class GameManagerInstance {
 public:
  GameManagerInstance& operator=(GameManager* gm);
  operator GameManager*() const { return gm_; }  // NOLINT: implicit on purpose, like a pointer
  GameManager* operator->() const { return gm_; }

 private:
  GameManager* gm_ = nullptr;
};

// The run state (inGame, isPaused, the pace, timeInGame) and the random
// streams are its own, in their small headers for the components that read them.
class GameManager : public Component, public RunState, public RandomStreams {
 public:
  GameManager();

  static inline GameManagerInstance instance;

  // A seed answer: a signed 32-bit decimal integer, white space around it
  // allowed, nothing else. Empty for anything else (out of range included).
  static std::optional<int32_t> ParseSeed(std::string_view body);

  // Screens and screen parts (empty ones are skipped).
  Ref<GameObject> titleScreen, settings, gameUI, pause, leaderboardUI, hintsUI, restart, lbCanvas, newHighScore,
      comboIncreased, tutorialAnim;
  Ref<Text> gameScore, combo, scoreText, hsText;
  // The run's figures on the game-over screen.
  Ref<Text> heightText, coinsText, bestComboText;
  // Drawn over every screen: with reduced motion a panel turn is a dip through it.
  Ref<SpriteRenderer> screenFade;
  // The count shown over the stopped world after RESUME.
  Ref<Text> countIn;
  Ref<InputField> hsName;
  Ref<Leaderboard> leaderboard;

  Ref<MovementController> player;
  Ref<LadderGenerator> ladderGenerator;
  Ref<CoinGenerator> coinGenerator;
  Ref<BackgroundGenerator> backgroundGenerator;
  Ref<Logger> logger;

  std::string seedURL;
  // --seed N: no request; the streams are seeded as if the server had answered N.
  bool useFixedSeed = false;
  int fixedSeed = 0;
  bool seeded = false;  // the streams have been seeded from the answer (or the fixed seed)
  // How the seed came: the stored seed drawn from until the answer, and the step
  // the answer was taken in (-1: fixed from the start). A posted run carries both,
  // and a replay (--seed-answer STORED@STEP with --seed) takes the same path.
  int32_t seedBefore = 0;
  int seedStep = -1;

  float score = 0;
  float diffSpeed = 0;
  float tutorialTimer = 0;
  float tutorialTime = 0.125f;
  float tutorialAnimTimer = 0;
  float coins = 0;
  // How far above its first rung the character got this run (world units), and
  // its highest combo.
  float heightClimbed = 0;
  float bestCombo = 1;
  bool inTut = false;
  // Real seconds between the in-game screen coming back and the world moving.
  float countInTime = 1;
  bool topBlockedOn = false;
  bool brokenOn = false;
  bool hotOn = false;
  // A player's setting (stored as "reducedMotion"): no screen shake, and fades
  // for the panel turns, the half turn and the blink.
  bool reducedMotion = false;
  // Where the best score of the world being played is stored, and whether it
  // goes to the online board (only the seeded classic world's does).
  std::string highScoreKey = "highScore";
  bool postScores = true;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

  void SpawnPlayer(float x);
  void OnPlayerDeath();
  void OnCoin(int value);
  void IncreaseDiff();
  // The world's part of starting a run (from the title or the game-over screen,
  // the in-game screen's start prompt, and --autostart). Called with no panel
  // turn under way, it shows the in-game screen at once.
  void StartRun();

  // Screen operations, bound to buttons: each turns one panel into another.
  void TitleToSettings();
  void SettingsToTitle();
  void TitleToHints();
  void HintsToTitle();
  void TitleToLeaderboard();
  void LeaderboardToTitle();
  void TitleToPlay();
  void PlayToPause();
  void PauseToResume();
  void PauseToReset();
  void PauseToTitle();
  void GameOverToTitle();
  // checkName false: --autostart's restarts, which leave the stored name alone.
  void GameOverToPlay(bool checkName = true);
  void ToggleTopBlocked();
  void ToggleBroken();
  void ToggleHot();
  // Flips reducedMotion and stores it at once.
  void ToggleReducedMotion();
  void ResetHighScore();
  // The in-game screen with no run going (after a reset): starts one there.
  void PlayFromGame();

  // The card turn: `from` turns edge-on and hides, `to` shows edge-on and turns to face the viewer.
  Routine TransitionUI(Ref<GameObject> from, Ref<GameObject> to);
  // The game-over tally of the run's score.
  Routine AddUpScore();
  // The new-high-score badge grows from nothing to full size.
  Routine BlowUpNewUI();
  // Blinks the combo indicator in slow motion.
  Routine ComboIncreased();
  // Counts down over the stopped world, then starts its clock again.
  Routine CountIn();
  bool countingIn() const { return countingIn_; }
  // Panel turns under way.
  int turning() const { return turns_; }

  Routine GetSeed();

 private:
  // answered: the seed request has completed (or the seed is fixed).
  void SeedStreams(int32_t seed, bool answered = true);
  void SaveSettings();
  void Turn(const Ref<GameObject>& from, const Ref<GameObject>& to);
  void NameCheck();
  void LeaveGameOver(bool checkName = true);
  void ParkPlayer();
  void StopWorld(bool stopped);
  void HideCountIn();
  int turns_ = 0;
  bool countingIn_ = false;
  int runCount_ = 0;
  long long scoreSecond_ = 0;  // whole seconds of the run already traced
  float startY_ = 0;           // where the character started the run
  void TrackRun();
  void ShowRunStats();
  void ShowHud(float combo);
  // What the HUD's score and combo were last given.
  struct Hud {
    bool scoreShown = false;
    long long score = 0;
    std::string scoreText;
    bool comboShown = false;
    float combo = 0;
    std::string comboText;
  } hud_;
};

inline GameManagerInstance& GameManagerInstance::operator=(GameManager* gm) {
  gm_ = gm;
  RunState::current_ = gm;
  return *this;
}

}  // namespace rr
