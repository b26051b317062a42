#include "game/GameManager.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "audio_background/BackgroundGenerator.h"
#include "camera/CameraScroller.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Trace.h"
#include "engine/net/Http.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/render/Camera.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"
#include "ladders/CoinGenerator.h"
#include "ladders/LadderGenerator.h"
#include "player/Logger.h"
#include "player/MovementController.h"

namespace rr {

namespace {

void RemoveChildren(Scene& scene, GameObject* parent) {
  if (!parent) return;
  const int n = parent->childCount();
  for (int i = 0; i < n; ++i) scene.Destroy(parent->GetChild(i));
}

}  // namespace

GameManager::GameManager() {
  AddHandler("OnPlayerDeath", &GameManager::OnPlayerDeath);
  AddHandler("OnCoin", &GameManager::OnCoin);
  AddHandler("SpawnPlayer", &GameManager::SpawnPlayer);
}

float GameManager::RandomThread(const std::string& type) {
  Random::State* s = &miscState;
  if (type == "Chunk") {
    s = &chunkState;
  } else if (type == "Ladder") {
    s = &ladderState;
  } else if (type == "Coin") {
    s = &coinState;
  } else if (type == "Low") {
    s = &lowState;
  }
  // The shared generator is left on the stream just used, on purpose: direct
  // users of it continue from there.
  Random::SetState(*s);
  const float v = Random::Value();
  *s = Random::GetState();
  return v;
}

void GameManager::ResetStreams() {
  chunkState = startState;
  ladderState = startState;
  coinState = startState;
  lowState = startState;
  miscState = startState;
}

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
  StartRoutine("GetSeed", GetSeed());
}

void GameManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void GameManager::Start() {
  inGame = false;
  if (PhysicsSystem* ph = scene().services.physics) {
    static constexpr int kPairs[][2] = {{12, 13}, {12, 10}, {13, 10}, {11, 10}, {14, 0},
                                        {14, 10}, {14, 11}, {14, 12}, {14, 13}};
    for (const auto& p : kPairs) ph->IgnoreLayerCollision(p[0], p[1]);
  }
  if (GameObject* p = scene().FindWithTag("Player")) {
    for (MovementController* mc : p->GetComponents<MovementController>()) {
      if (mc->enabled()) {
        player = mc;
        break;
      }
    }
  }
  if (!player) Log::Warning("GameManager: no movement controller for the player");
  diffSpeed = 0;
}

Routine GameManager::GetSeed() {
  // A second manager removes itself; its request must change nothing.
  if (instance != this) co_return;
  Settings* st = scene().services.settings;
  int32_t seed = 0;
  if (useFixedSeed) {
    seed = fixedSeed;
    if (st) st->SetInt("seed", seed);
  } else {
    std::shared_ptr<HttpRequest> req;
    if (HttpClient* http = scene().services.http; http && !seedURL.empty()) req = http->Get(seedURL);
    if (req) co_await WaitUntil{[req] { return req->done; }};
    if (instance != this) co_return;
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
      if (!stored) st->SetInt("seed", 0);
      seed = st->GetInt("seed");
    }
  }
  SeedStreams(seed);
}

void GameManager::SeedStreams(int32_t seed) {
  Random::InitState(seed);
  startState = Random::GetState();
  ResetStreams();
  seeded = true;
  Log::Info(Str("seed ", seed));
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "seed").Int("seed", seed);
}

void GameManager::StartRun() {
  ++runCount_;
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "run").Int("n", runCount_);
  ResetStreams();
  tutorialSpeed = 16;
  tutorialTimer = tutorialTime;
  if (Camera* cam = scene().mainCamera) {
    if (auto* cs = cam->gameObject().GetComponent<CameraScroller>()) cs->moved = false;
  }
  inTut = true;
  if (LadderGenerator* lg = ladderGenerator.Get()) {
    lg->Reset();
  } else {
    Log::Warning("GameManager: no ladder generator to reset");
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

  if (tutorialTimer < 0 && !moved) {
    const float viewTop = cam ? cam->transform().position().y + cam->orthographicSize : 5.0f;
    if (hasFirst && p && p->transform().position().y > viewTop) {
      SpawnPlayer(0);
      inTut = false;
      tutorialSpeed = 0.8f;
      tutorialAnimTimer = 2;
    } else if ((!hasFirst && inTut) || atTop) {
      tutorialSpeed = 0;
    }
    if (hasFirst && p && p->atTop && tutorialAnimTimer < 0) {
      if (GameObject* a = tutorialAnim.Get()) a->SetActive(true);
    } else {
      tutorialAnimTimer -= dt;
    }
  } else if (moved) {
    if (GameObject* a = tutorialAnim.Get()) a->SetActive(false);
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
  score += c * tutorialSpeed * dt;
  if (Text* t = gameScore.Get()) t->text = std::to_string(static_cast<long long>(score));
  if (Text* t = combo.Get()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(c));
    t->text = buf;
  }
  comboSpeed = diffSpeed + (c * 0.8f - 0.8f);

  if (inGame) {
    const long long second = static_cast<long long>(std::floor(timeInGame));
    if (second > scoreSecond_) {
      scoreSecond_ = second;
      if (Trace* tr = scene().services.trace) tr->Event(scene(), "score").Float("score", score).Float("combo", c);
    }
  }
}

void GameManager::SpawnPlayer(float x) {
  if (MovementController* p = player.Get()) {
    p->Reset(x);
  } else {
    Log::Warning("GameManager: no player to spawn");
  }
  score = 0;
  inGame = true;
  timeInGame = 0;
  coins = 0;
  scoreSecond_ = 0;
}

void GameManager::OnPlayerDeath() {
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "death").Float("score", score);
  Settings* st = scene().services.settings;
  if (st) {
    const std::string name = st->GetString("name");
    if (name != "none") {
      if (InputField* f = hsName.Get()) f->text = name;
    }
  }
  if (onDeathTransition) onDeathTransition();
  inGame = false;
  if (Text* t = hsText.Get()) t->text = std::to_string(st ? st->GetInt("highScore") : 0);
  MovementController* p = player.Get();
  if (p) p->combo = 1;
  diffSpeed = 0;
  if (Logger* lg = logger.Get()) lg->index = 0;
  comboSpeed = 0;
  if (onDeathTally) onDeathTally();
  if (p) {
    const Camera* cam = scene().mainCamera;
    const float top = cam ? cam->transform().position().y + cam->orthographicSize : 5.0f;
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

void GameManager::OnCoin(int value) {
  coins += 1;
  score += static_cast<float>(value);
}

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
  if (paused) SaveSettings();
}

void GameManager::OnApplicationQuit() { SaveSettings(); }

}  // namespace rr
