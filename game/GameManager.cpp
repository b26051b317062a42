/*
 * Runs the flow of the game: it obtains a seed, opens a run with an intro, keeps score and speed
 * each frame, ends the run on death and turns between screens. StartRun sets inTut, SpawnPlayer
 * exchanges it for inGame, and OnPlayerDeath clears that again. Button actions combine a Turn with
 * a change to the run, the pause or the settings. Work that spans frames (seed request, turns,
 * score tally, count-in) runs in coroutines, which share members such as turns_ and countingIn_
 * with the plain methods and look their Ref targets up again after waiting.
 */
#include "game/GameManager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>

#include "audio_background/AudioController.h"
#include "audio_background/BackgroundGenerator.h"
#include "camera/CameraScroller.h"
#include "camera/PixelArtCamera.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Trace.h"
#include "engine/net/Http.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "game/Layers.h"
#include "ladders/CoinGenerator.h"
#include "ladders/LadderGenerator.h"
#include "online/Leaderboard.h"
#include "player/Logger.h"
#include "player/MovementController.h"

namespace rr {

namespace {

constexpr float kTurnSpeed = 360.0f;  // degrees per second: a quarter turn in 0.25 s

// Relies on Destroy leaving the child list alone until later: the count is taken once and the
// index only rises, so a list that shrank during the loop would be partly skipped and then
// overrun.
void RemoveChildren(Scene& scene, GameObject* parent) {
  if (!parent) return;
  const int n = parent->childCount();
  for (int i = 0; i < n; ++i) scene.Destroy(parent->GetChild(i));
}

}  // namespace

// These strings are the names other objects invoke, so renaming a method must not change its
// string without changing the callers.
GameManager::GameManager() {
  AddHandler("OnPlayerDeath", &GameManager::OnPlayerDeath);
  AddHandler("OnCoin", &GameManager::OnCoin);
  AddHandler("SpawnPlayer", &GameManager::SpawnPlayer);
}

// Accepts an optional sign and decimal digits with white space around them, and nothing else: "
// -42 " gives -42, while "4 2", "-" and "2147483648" give no value.
std::optional<int32_t> GameManager::ParseSeed(std::string_view body) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!body.empty() && space(body.front())) body.remove_prefix(1);
  while (!body.empty() && space(body.back())) body.remove_suffix(1);
  if (body.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (body[0] == '-' || body[0] == '+') {
    negative = body[0] == '-';
    i = 1;
  }
  // At most 12 digits reach the loop, so v cannot overflow a long long before the range check.
  // Leading zeros count towards the 12.
  if (i >= body.size() || body.size() - i > 12) return std::nullopt;
  long long v = 0;
  for (; i < body.size(); ++i) {
    if (body[i] < '0' || body[i] > '9') return std::nullopt;
    v = v * 10 + (body[i] - '0');
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

void GameManager::Awake() {
  if (instance == nullptr) {
    instance = this;
  } else {
    scene().Destroy(&gameObject());
  }
  if (scene().services.app) scene().services.app->targetFrameRate = 60;
  // A duplicate manager gets here too; GetSeed ends at once for it because instance is another
  // object.
  StartRoutine("GetSeed", GetSeed());
}

void GameManager::OnDestroy() {
  // A duplicate being destroyed must not clear the pointer to the manager in use.
  if (instance == this) instance = nullptr;
}

void GameManager::Start() {
  inGame = false;
  if (const Settings* st = scene().services.settings) reducedMotion = st->GetInt("reducedMotion") != 0;
  if (PhysicsSystem* ph = scene().services.physics) {
    // Coins and ghosts stay off ladders and each other, the player off ladder
    // roots, effects off everything.
    static constexpr int kPairs[][2] = {{COIN_LAYER, GHOST_LAYER},     {COIN_LAYER, ROOT_LAYER},
                                        {GHOST_LAYER, ROOT_LAYER},     {PLAYER_LAYER, ROOT_LAYER},
                                        {EFFECTS_LAYER, 0},            {EFFECTS_LAYER, ROOT_LAYER},
                                        {EFFECTS_LAYER, PLAYER_LAYER}, {EFFECTS_LAYER, COIN_LAYER},
                                        {EFFECTS_LAYER, GHOST_LAYER}};
    for (const auto& p : kPairs) ph->IgnoreLayerCollision(p[0], p[1]);
  }
  if (GameObject* p = scene().FindWithTag("Player")) {
    for (MovementController* mc : p->GetComponents<MovementController>()) {
      // The first enabled controller wins, so an object may carry several and choose between them
      // by enabling one.
      if (mc->enabled()) {
        player = mc;
        break;
      }
    }
  }
  if (!player) Log::Warning("GameManager: no movement controller for the player");
  diffSpeed = 0;
}

// Seeds the world from fixedSeed or from the server's answer. On the server path the streams first
// run from the stored seed, and seedBefore and seedStep record that seed and the frame of the
// answer. Given together with fixedSeed, the same two values repeat the change of seed at the same
// frame; a negative seedStep skips the earlier seed altogether.
Routine GameManager::GetSeed() {
  // A second manager removes itself; its request must change nothing.
  if (instance != this) co_return;
  Settings* st = scene().services.settings;
  int32_t seed = 0;
  if (useFixedSeed) {
    seed = fixedSeed;
    if (st) st->SetInt("seed", seed);
    if (seedStep >= 0) {
      SeedStreams(seedBefore, false);
      const int step = seedStep;
      WaitUntil answered{[this, step] { return scene().time.frameCount >= step; }};
      co_await answered;
      if (instance != this) co_return;
    }
  } else {
    seedBefore = st ? st->GetInt("seed") : 0;
    // Until the answer, the world draws from the last seed obtained (0 on a fresh
    // install), never from unseeded all-zero streams.
    SeedStreams(seedBefore, false);
    std::shared_ptr<HttpRequest> req;
    if (HttpClient* http = scene().services.http; http && !seedURL.empty()) req = http->Get(seedURL);
    // Without a client or a URL there is no request and no wait, and the stored seed is used
    // below.
    if (req) co_await WaitFlag{&req->done};
    // The wait can span many frames in which OnDestroy may clear instance, so this is checked
    // again before anything is written.
    if (instance != this) co_return;
    seedStep = scene().time.frameCount;
    std::optional<int32_t> answer;
    if (req && !req->failed) {
      answer = ParseSeed(req->body);
      if (!answer) Log::Warning(Str("GameManager: the seed answer is not a 32-bit integer: \"", req->body.substr(0, 40), "\""));
    } else {
      Log::Info("not connected");
    }
    if (answer) {
      if (st) st->SetInt("seed", *answer);
      seed = *answer;
    } else if (st) {
      // A stored value of another type reads the same under both fallbacks only if it is really there.
      const bool stored = st->GetInt("seed", INT32_MIN) == st->GetInt("seed", INT32_MAX);
      // With nothing stored the two reads give INT32_MIN and INT32_MAX, which differ, so 0 is
      // written; a stored 7 reads as 7 both times and is kept.
      if (!stored) st->SetInt("seed", 0);
      seed = st->GetInt("seed");
    }
  }
  SeedStreams(seed);
}

// Seeds the generator, keeps its state in startState and resets the streams. With answered false
// the seed is provisional: the method returns before setting seeded, the flag AutoStart waits for
// before it starts a run.
void GameManager::SeedStreams(int32_t seed, bool answered) {
  Random::InitState(seed);
  startState = Random::GetState();
  ResetStreams();
  if (!answered) {
    Log::Info(Str("seed ", seed, " (stored, until the server answers)"));
    return;
  }
  seeded = true;
  Log::Info(Str("seed ", seed));
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "seed").Int("seed", seed);
}

// Opens the waiting phase of a run, not the run itself: inTut is set here, and inGame follows in
// SpawnPlayer. Whatever score Update adds in between is dropped, since SpawnPlayer sets it to 0.
void GameManager::StartRun() {
  ++runCount_;
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "run").Int("n", runCount_);
  ResetStreams();
  tutorialSpeed = 16;
  tutorialTimer = tutorialTime;
  if (Camera* cam = scene().mainCamera) {
    // A flag left from the last run would keep Update out of the branch that calls SpawnPlayer.
    if (auto* cs = cam->gameObject().GetComponent<CameraScroller>()) cs->moved = false;
  }
  inTut = true;
  // Without the chunk generator another generator builds the world; it sees the run start by itself.
  if (LadderGenerator* lg = ladderGenerator.Get()) lg->Reset();
  // Started without a button (--autostart): no turn brings the in-game screen, so show it.
  if (GameObject* game = gameUI.Get(); game && turns_ == 0 && !game->activeSelf()) {
    // Button actions must call Turn before StartRun: with a turn counted in turns_ this block is
    // skipped, and TransitionUI swaps the panels instead of their changing at once.
    for (const Ref<GameObject>& panel : {titleScreen, settings, leaderboardUI, hintsUI, pause, restart, lbCanvas}) {
      if (GameObject* o = panel.Get()) o->SetActive(false);
    }
    game->transform().SetLocalEulerAngles(glm::vec3(0));
    game->SetActive(true);
  }
}

void GameManager::Update() {
  if (!inGame && !inTut) return;
  const float dt = scene().time.deltaTime;
  Camera* cam = scene().mainCamera;
  bool moved = false;
  if (cam) {
    if (auto* cs = cam->gameObject().GetComponent<CameraScroller>()) moved = cs->moved;
  }
  MovementController* p = player.Get();
  LadderGenerator* lg = ladderGenerator.Get();
  const bool hasFirst = lg && lg->first;
  const bool atTop = p && p->atTop;

  // The intro, once tutorialTimer has run out and while the camera has not scrolled. A character
  // above the view's top edge is spawned as soon as a first ladder exists. With no ladder yet, or
  // a character at its top, tutorialSpeed becomes 0, which also halts the score gained over time.
  if (tutorialTimer < 0 && !moved) {
    const float viewTop = cam ? cam->transform().position().y + cam->orthographicSize : 5.0f;
    // A scene whose character is no movement controller (the 3D climber) starts its
    // run at the first ladder; the character sees inGame and places itself.
    if (hasFirst && (p ? p->transform().position().y > viewTop : inTut)) {
      SpawnPlayer(0);  // clears inTut and sets the intro pace
    } else if ((!hasFirst && inTut) || atTop) {
      tutorialSpeed = 0;
    }
    // SpawnPlayer sets tutorialAnimTimer to 2, so the animation appears after about two seconds
    // spent in this branch, and then only with the player at the top.
    if (hasFirst && p && p->atTop && tutorialAnimTimer < 0) {
      if (GameObject* a = tutorialAnim.Get()) a->SetActive(true);
    } else {
      tutorialAnimTimer -= dt;
    }
  } else if (moved) {
    if (GameObject* a = tutorialAnim.Get()) a->SetActive(false);
    // From the 0.8 set by SpawnPlayer, 0.2 a second reaches 1 after one second; the clamp removes
    // the overshoot on the following frame.
    if (tutorialSpeed >= 1) {
      tutorialSpeed = 1;
    } else {
      tutorialSpeed += 0.2f * dt;
    }
  } else {
    tutorialTimer -= dt;
  }

  timeInGame += dt;
  const float c = p ? p->combo : 1.0f;
  // At a combo of 3 and a tutorialSpeed of 1 this adds 3 points a second.
  score += c * tutorialSpeed * dt;
  ShowHud(c);
  // A combo of 1 adds nothing. With diffSpeed 0.4 and a combo of 3 the result is 0.4 + 1.6 = 2.
  comboSpeed = diffSpeed + (c * 0.8f - 0.8f);

  if (inGame) {
    TrackRun();
    const long long second = static_cast<long long>(std::floor(timeInGame));
    // Limits the score event to one per whole second of the run; a slow frame that crosses two
    // seconds still sends one.
    if (second > scoreSecond_) {
      scoreSecond_ = second;
      if (Trace* tr = scene().services.trace) tr->Event(scene(), "score").Float("score", score).Float("combo", c);
    }
  }
}

// The score and combo change far less often than frames pass: each is formatted
// only when its value changes, or when its text no longer shows what was written.
void GameManager::ShowHud(float c) {
  if (Text* t = gameScore.Get()) {
    const long long whole = static_cast<long long>(score);
    if (!hud_.scoreShown || whole != hud_.score || t->text != hud_.scoreText) {
      hud_.score = whole;
      hud_.scoreText = std::to_string(whole);
      hud_.scoreShown = true;
      t->text = hud_.scoreText;
    }
  }
  if (Text* t = combo.Get()) {
    // Comparing bytes makes a NaN combo equal to itself, so it is not formatted anew each frame as
    // it would be with !=.
    if (!hud_.comboShown || std::memcmp(&c, &hud_.combo, sizeof c) != 0 || t->text != hud_.comboText) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(c));
      hud_.combo = c;
      hud_.comboText = buf;
      hud_.comboShown = true;
      t->text = hud_.comboText;
    }
  }
}

// Turns the waiting phase into a run, called from Update or by name. The player is reset first
// because bestCombo and startY_ are read from it afterwards; startY_ is the zero point for
// heightClimbed.
void GameManager::SpawnPlayer(float x) {
  MovementController* p = player.Get();
  if (p) p->Reset(x);
  score = 0;
  inGame = true;
  timeInGame = 0;
  coins = 0;
  heightClimbed = 0;
  bestCombo = p ? p->combo : 1.0f;
  startY_ = p ? p->transform().position().y : 0.0f;
  scoreSecond_ = 0;
  // Also when another generator spawns the character (invoked by name): the run
  // is no longer waiting, and it opens at the intro pace.
  inTut = false;
  tutorialSpeed = 0.8f;
  tutorialAnimTimer = 2;
}

// Keeps running maxima, so falling back or losing the combo lowers neither figure.
void GameManager::TrackRun() {
  const MovementController* p = player.Get();
  if (!p) return;
  heightClimbed = std::max(heightClimbed, p->transform().position().y - startY_);
  bestCombo = std::max(bestCombo, p->combo);
}

void GameManager::ShowRunStats() {
  // A character that is no movement controller (the 3D climber) has no combo,
  // and its fixed view no height to speak of.
  const bool tracked = player.Get() != nullptr;
  if (Text* t = heightText.Get()) t->text = tracked ? std::to_string(static_cast<long long>(heightClimbed)) + " M" : "-";
  if (Text* t = coinsText.Get()) t->text = std::to_string(static_cast<long long>(coins));
  if (Text* t = bestComboText.Get()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(bestCombo));
    t->text = tracked ? buf : "-";
  }
}

// Ends the run and prepares the game-over screen. The figures are taken before the combo, speeds
// and world are cleared. The score itself is left standing, because AddUpScore and GameOverToTitle
// still read it; the next SpawnPlayer sets it to 0.
void GameManager::OnPlayerDeath() {
  // A death can come before this frame's update: its figures count too.
  if (inGame) TrackRun();
  ShowRunStats();
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "death").Float("score", score);
  // The fall is felt: the picture shakes for a moment (drawing only; the world is untouched).
  if (Camera* cam = scene().mainCamera; cam && !reducedMotion) {
    if (auto* pac = cam->gameObject().GetComponent<PixelArtCamera>()) pac->Shake();
  }
  Settings* st = scene().services.settings;
  if (st) {
    const std::string_view name = st->GetStringView("name");
    // A stored "none" counts as no name and leaves the field's text as it is.
    if (name != "none") {
      if (InputField* f = hsName.Get()) f->text = name;
    }
  }
  Turn(gameUI, restart);
  inGame = false;
  // Read before AddUpScore starts, as that routine overwrites the stored number; the screen
  // therefore opens with the old best.
  if (Text* t = hsText.Get()) t->text = std::to_string(st ? st->GetInt(highScoreKey) : 0);
  MovementController* p = player.Get();
  if (p) p->combo = 1;
  diffSpeed = 0;
  if (Logger* lg = logger.Get()) lg->index = 0;
  comboSpeed = 0;
  StartRoutine("AddUpScore", AddUpScore());
  // Beside the score post: the whole run, for the server to replay and verify.
  if (Leaderboard* lb = leaderboard.Get(); lb && postScores && st)
    lb->PostRun(static_cast<int32_t>(score), st->GetInt("seed"), seedBefore, seedStep);
  // Where the best now stands on the board (the tally has stored a beaten one).
  if (Leaderboard* lb = leaderboard.Get()) {
    if (postScores && st) {
      lb->ShowPlace(st->GetInt(highScoreKey));
    } else {
      lb->HidePlace();
    }
  }
  if (p) {
    const Camera* cam = scene().mainCamera;
    const float top = cam ? cam->transform().position().y + cam->orthographicSize : 5.0f;
    // Above the top edge is where Update's spawn test looks for the character once the next run
    // has its first ladder.
    p->transform().SetPosition(glm::vec3(0, top + 5, 0));
  }
  RemoveChildren(scene(), ladderGenerator ? &ladderGenerator->gameObject() : nullptr);
  if (BackgroundGenerator* bg = backgroundGenerator.Get()) {
    RemoveChildren(scene(), &bg->gameObject());
    bg->Reset();
  }
  if (GameObject* a = tutorialAnim.Get()) a->SetActive(false);
  RemoveChildren(scene(), coinGenerator ? &coinGenerator->gameObject() : nullptr);
  for (GameObject* o : scene().FindAllWithTag("Follow")) scene().Destroy(o);
}

// A coin counts as one whatever its value; the value goes to the score without the combo's
// multiplier.
void GameManager::OnCoin(int value) {
  coins += 1;
  score += static_cast<float>(value);
}

// Three calls raise the combo cap by 3 and diffSpeed by 0.6. Update carries diffSpeed into
// comboSpeed on its next pass, and OnPlayerDeath sets it back to 0.
void GameManager::IncreaseDiff() {
  if (MovementController* p = player.Get()) p->maxCombo += 1;
  diffSpeed += 0.2f;
  if (Trace* tr = scene().services.trace) {
    tr->Event(scene(), "diff").Float("maxCombo", player ? player->maxCombo : 0.0f).Float("diffSpeed", diffSpeed);
  }
}

void GameManager::SaveSettings() {
  if (Settings* st = scene().services.settings) st->Save();
}

void GameManager::OnApplicationPause(bool paused) {
  if (!paused) return;
  SaveSettings();
  // A run left in the background waits behind the pause screen.
  GameObject* game = gameUI.Get();
  // A game that is already paused needs nothing, except during the count-in, which would otherwise
  // run on and restart the world. A turn under way rules the pause out, so that two turns do not
  // move the same panel.
  if ((inGame || inTut) && (!isPaused || countingIn_) && turns_ == 0 && game && game->activeInHierarchy())
    PlayToPause();
}

void GameManager::OnApplicationQuit() { SaveSettings(); }

// --- Screens ---

void GameManager::Turn(const Ref<GameObject>& from, const Ref<GameObject>& to) {
  StartRoutine("TransitionUI", TransitionUI(from, to));
}

// Swaps two panels in two halves: one turns 90 degrees away, then the other turns in from -90 to
// 0. At 60 frames a second a step is 6 degrees, so each half takes about 15 frames. The Refs are
// taken by value because the coroutine outlives Turn's reference parameters.
Routine GameManager::TransitionUI(Ref<GameObject> from, Ref<GameObject> to) {
  // CountIn waits for this count to return to 0, and StartRun and OnApplicationPause test it.
  ++turns_;
  // Reduced motion: no turn; over the same time the screen dips to dark and
  // back, the panels swapped at the darkest. Neither takes input meanwhile, as
  // an edge-on panel would not.
  const bool fadeOnly = reducedMotion;
  auto hold = [](const Ref<GameObject>& o, bool held) {
    if (GameObject* g = o.Get()) {
      if (auto* p = g->GetComponent<Panel>()) p->interactable = !held;
    }
  };
  Ref<SpriteRenderer> veil = screenFade;
  auto dim = [veil](float alpha) {
    if (SpriteRenderer* f = veil.Get()) {
      f->color.a = alpha;
      f->gameObject().SetActive(alpha > 0);
    }
  };
  // The destructor runs when the routine finishes and also when its frame is destroyed part way.
  // Either way the turn is no longer counted, and a reduced-motion turn gives the panels their
  // input back and clears the veil.
  struct Done {
    int& n;
    std::function<void()> undo;
    ~Done() {
      --n;
      if (undo) undo();
    }
  } done{turns_, {}};
  if (fadeOnly) {
    hold(from, true);
    hold(to, true);
    done.undo = [from, to, hold, dim] {
      hold(from, false);
      hold(to, false);
      dim(0);
    };
  }
  float counter = 0;
  // Screens turn on real time: the world's clock may be stopped.
  while (counter < 90) {
    const float step = kTurnSpeed * scene().time.unscaledDeltaTime;
    if (fadeOnly) {
      // The veil follows the same count from 0 to 90 as a turn: at 45 it is half dark, and the
      // clamp stops the last step at 1.
      dim(std::min(1.0f, (counter + step) / 90));
    } else if (GameObject* f = from.Get()) {
      f->transform().Rotate(glm::vec3(0, -step, 0));
    }
    counter += step;
    co_await NextFrame{};
  }
  if (GameObject* f = from.Get()) {
    f->SetActive(false);
    // Set straight while hidden, so the panel does not come back edge-on when something shows it
    // without a turn.
    f->transform().SetLocalEulerAngles(glm::vec3(0));
  }
  if (GameObject* t = to.Get()) {
    t->transform().SetLocalEulerAngles(glm::vec3(0, fadeOnly ? 0 : -90, 0));
    t->SetActive(true);
  }
  counter = 0;
  while (counter < 90) {
    const float step = kTurnSpeed * scene().time.unscaledDeltaTime;
    if (fadeOnly) {
      dim(std::max(0.0f, 1 - (counter + step) / 90));
    } else if (GameObject* t = to.Get()) {
      t->transform().Rotate(glm::vec3(0, step, 0));
    }
    counter += step;
    co_await NextFrame{};
  }
  // The last step may pass 90, so the final angle is set exactly.
  if (GameObject* t = to.Get()) t->transform().SetLocalEulerAngles(glm::vec3(0));
}

// Counts the score up on the game-over screen, one step a frame. A new best is stored before the
// first wait, so leaving the screen, which stops this routine, does not lose it.
Routine GameManager::AddUpScore() {
  Settings* st = scene().services.settings;
  const std::string key = highScoreKey;
  auto stored = [st, key] { return st ? st->GetInt(key) : 0; };
  const long long whole = static_cast<long long>(score);
  // Only a run that raises the stored number is greeted as a new high score.
  const bool beaten = whole > stored();
  float tally = 0;
  bool badge = false;
  if (score > static_cast<float>(stored())) {
    // The comparison for beaten has to come before this write, after which stored() returns the
    // new score.
    if (st) st->SetInt(key, static_cast<int>(whole));
    if (Leaderboard* lb = leaderboard.Get(); lb && postScores) lb->AddScore();
  }
  // The step grows with the score to keep the tally short: 250 gives a step of 4 and 63 frames,
  // 10000 gives 102 and 99 frames. The added 2 keeps the step above zero for scores under 100.
  const float step = static_cast<float>(static_cast<int>(score) / 100 + 2);
  while (tally < score) {
    if (AudioController* audio = AudioController::instance) audio->PlayTallyTick();
    tally += step;
    const std::string shown = std::to_string(static_cast<long long>(tally));
    if (Text* t = scoreText.Get()) t->text = shown;
    // With settings present stored() is by now the new score, so this passes on a step that goes
    // beyond it; an exact landing is handled after the loop.
    if (beaten && tally > static_cast<float>(stored())) {
      if (!badge) {
        badge = true;
        StartRoutine("BlowUpNewUI", BlowUpNewUI());
      }
      if (Text* t = hsText.Get()) t->text = shown;
    }
    co_await NextFrame{};
  }
  // The tally can overshoot, reaching 252 for a score of 250, so the true figure is written last.
  if (Text* t = scoreText.Get()) t->text = std::to_string(whole);
  // A score of 0 never enters the loop and gets no closing sound.
  if (tally > 0) {
    if (AudioController* audio = AudioController::instance) audio->PlayTallyDone();
  }
  if (beaten) {
    // Also when the last step lands exactly on the score: the badge and the new figure still show.
    if (Text* t = hsText.Get()) t->text = std::to_string(whole);
    if (!badge) StartRoutine("BlowUpNewUI", BlowUpNewUI());
  }
}

// Grows the badge by 5 a second, so from 0 it takes a fifth of a second, then sets it to exactly 1
// to remove the overshoot. It needs a starting scale below 1, which the methods leaving the
// game-over screen restore.
Routine GameManager::BlowUpNewUI() {
  while (GameObject* b = newHighScore.Get()) {
    const glm::vec3 s = b->transform().localScale();
    if (s.x >= 1) break;
    b->transform().SetLocalScale(s + glm::vec3(5, 5, 0) * scene().time.unscaledDeltaTime);
    co_await NextFrame{};
  }
  if (GameObject* b = newHighScore.Get()) {
    b->transform().SetLocalScale(glm::vec3(1));
    co_await NextFrame{};
  }
}

// Slows the world to 0.8 for two seconds, 10 toggles of 0.2 each, while the indicator shows. The
// waits use real time, so the slowed clock does not stretch them. The even number of toggles
// leaves the indicator as it was found.
Routine GameManager::ComboIncreased() {
  scene().time.timeScale = 0.8f;
  constexpr int kToggles = 10;
  constexpr float kToggleTime = 0.2f;
  if (reducedMotion) {
    // No blinking: the indicator shows once and fades out over the same time.
    for (float left = kToggles * kToggleTime; left > 0; left -= scene().time.unscaledDeltaTime) {
      if (GameObject* c = comboIncreased.Get()) {
        c->SetActive(true);
        // Stays opaque for the first of the two seconds, then fades: with half a second left alpha
        // is 0.5.
        if (Text* t = c->GetComponent<Text>()) t->color.a = std::min(1.0f, left / (kToggles * kToggleTime) * 2);
      }
      co_await NextFrame{};
    }
    if (GameObject* c = comboIncreased.Get()) {
      c->SetActive(false);
      // Alpha has faded to almost nothing; without this a later blinking show would be invisible.
      if (Text* t = c->GetComponent<Text>()) t->color.a = 1;
    }
  } else {
    for (int i = 0; i < kToggles; ++i) {
      if (GameObject* c = comboIncreased.Get()) c->SetActive(!c->activeSelf());
      co_await WaitRealSeconds{kToggleTime};
    }
  }
  scene().time.timeScale = 1;
}

void GameManager::NameCheck() {
  Settings* st = scene().services.settings;
  InputField* field = hsName.Get();
  if (!st || !field) return;
  // An unchanged name ends here, so nothing is written and AddScore is not called.
  if (field->text == st->GetStringView("name")) return;
  st->SetString("name", field->text);
  if (Leaderboard* lb = leaderboard.Get()) lb->AddScore();
}

void GameManager::ParkPlayer() {
  if (MovementController* p = player.Get()) p->transform().SetPosition(glm::vec3(0, 15, CHARACTER_Z));
}

void GameManager::TitleToSettings() { Turn(titleScreen, settings); }
void GameManager::SettingsToTitle() { Turn(settings, titleScreen); }
void GameManager::TitleToHints() { Turn(titleScreen, hintsUI); }
void GameManager::HintsToTitle() { Turn(hintsUI, titleScreen); }

void GameManager::TitleToLeaderboard() {
  Turn(titleScreen, leaderboardUI);
  if (GameObject* c = lbCanvas.Get()) c->SetActive(true);
  if (Leaderboard* lb = leaderboard.Get()) lb->GetScores();
}

void GameManager::LeaderboardToTitle() {
  Turn(leaderboardUI, titleScreen);
  if (GameObject* c = lbCanvas.Get()) c->SetActive(false);
}

void GameManager::TitleToPlay() {
  Turn(titleScreen, gameUI);
  StartRun();
}

// Repeated calls change nothing, so the music is not ducked twice and no second event is traced,
// as when a pause arrives during the count-in with the world still stopped.
void GameManager::StopWorld(bool stopped) {
  if (scene().time.worldStopped == stopped) return;
  scene().time.worldStopped = stopped;
  if (AudioController* audio = AudioController::instance) audio->DuckMusic(stopped);
  if (Trace* tr = scene().services.trace) tr->Event(scene(), stopped ? "pause" : "resume");
}

// Stopping the routine skips its closing lines, so the flag and the figure are cleared here.
void GameManager::HideCountIn() {
  StopRoutine("CountIn");
  countingIn_ = false;
  if (Text* t = countIn.Get()) t->gameObject().SetActive(false);
}

void GameManager::PlayToPause() {
  // A count-in left running would restart the world behind the pause screen.
  HideCountIn();
  Turn(gameUI, pause);
  isPaused = true;
  StopWorld(true);
}

void GameManager::PauseToResume() {
  Turn(pause, gameUI);
  // The world stays stopped, and the controls with it, until the count-in ends.
  StartRoutine("CountIn", CountIn());
}

// Waits for the screen turn, then shows 3, 2 and 1 for a third of countInTime each: 0.5 seconds
// apiece for 1.5. Real-time waits are needed while the world is stopped. The flag is set before
// the first wait, so OnApplicationPause can tell this state from a settled pause.
Routine GameManager::CountIn() {
  countingIn_ = true;
  WaitUntil turned{[this] { return turns_ == 0; }};
  co_await turned;
  constexpr int kCounts = 3;
  for (int n = kCounts; n > 0; --n) {
    if (Text* t = countIn.Get()) {
      t->text = std::to_string(n);
      t->gameObject().SetActive(true);
    }
    co_await WaitRealSeconds{countInTime / kCounts};
  }
  if (Text* t = countIn.Get()) t->gameObject().SetActive(false);
  countingIn_ = false;
  isPaused = false;
  StopWorld(false);
}

void GameManager::PauseToReset() {
  HideCountIn();
  Turn(pause, gameUI);
  isPaused = false;
  StopWorld(false);
  inGame = false;
  ParkPlayer();
  if (LadderGenerator* lg = ladderGenerator.Get()) {
    lg->Reset();
    // Past the intro, Update returns early once inGame is cleared and cannot spawn the player, so
    // the ladder generator is asked through this flag.
    lg->needToSpawnPlayer = true;
  }
}

void GameManager::PauseToTitle() {
  HideCountIn();
  Turn(pause, titleScreen);
  ParkPlayer();
  isPaused = false;
  StopWorld(false);
  inGame = false;
}

// Must run before StartRun, because the tally reads the score, which a new run changes. AutoStart
// passes checkName as false through GameOverToPlay, leaving the stored name alone.
void GameManager::LeaveGameOver(bool checkName) {
  // The tally and its badge belong to the screen being left: run on, they would
  // raise the badge on the next game-over screen and tick behind the title.
  StopRoutine("AddUpScore");
  StopRoutine("BlowUpNewUI");
  if (AudioController* audio = AudioController::instance) audio->tallyTick.Stop();
  if (checkName) NameCheck();
}

void GameManager::GameOverToTitle() {
  LeaveGameOver();
  Turn(restart, titleScreen);
  // AddUpScore has normally stored the best already. A fraction can still pass this test, 250.5
  // against 250, and then the same 250 is written again.
  if (Settings* st = scene().services.settings; st && score > static_cast<float>(st->GetInt(highScoreKey)))
    st->SetInt(highScoreKey, static_cast<int>(score));
  // Only x and y go to 0, as BlowUpNewUI adds nothing to z.
  if (GameObject* b = newHighScore.Get()) b->transform().SetLocalScale(glm::vec3(0, 0, 1));
}

void GameManager::GameOverToPlay(bool checkName) {
  LeaveGameOver(checkName);
  Turn(restart, gameUI);
  StartRun();
  if (GameObject* b = newHighScore.Get()) b->transform().SetLocalScale(glm::vec3(0, 0, 1));
}

// Ignored during a run, its intro or a pause, so a press cannot restart a run in progress.
void GameManager::PlayFromGame() {
  if (inGame || inTut || isPaused) return;
  StartRun();
}

void GameManager::ToggleTopBlocked() {
  topBlockedOn = !topBlockedOn;
  if (LadderGenerator* lg = ladderGenerator.Get()) lg->Reset();
}

void GameManager::ToggleBroken() {
  brokenOn = !brokenOn;
  if (LadderGenerator* lg = ladderGenerator.Get()) lg->Reset();
}

void GameManager::ToggleHot() {
  hotOn = !hotOn;
  if (LadderGenerator* lg = ladderGenerator.Get()) lg->Reset();
}

// Saved at once for Start to read next time. A turn under way keeps its style, because
// TransitionUI copied the flag when it began.
void GameManager::ToggleReducedMotion() {
  reducedMotion = !reducedMotion;
  if (Settings* st = scene().services.settings) {
    st->SetInt("reducedMotion", reducedMotion ? 1 : 0);
    st->Save();
  }
}

// After this a run needs a score of at least 1 to count as a new best.
void GameManager::ResetHighScore() {
  if (Settings* st = scene().services.settings) {
    st->SetInt(highScoreKey, 0);
    st->Save();
  }
}

}  // namespace rr
