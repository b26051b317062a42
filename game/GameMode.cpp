#include "game/GameMode.h"

#include "camera/CameraScroller.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/core/Trace.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "ladders/CoinGenerator.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "ladders/LadderGenerator1.h"
#include "ladders/LadderGenerator2.h"
#include "player/MovementController.h"

namespace rr {

namespace {
void RemoveChildren(Scene& scene, Component* parent) {
  if (!parent) return;
  for (GameObject* child : parent->gameObject().children()) scene.Destroy(child);
}
}  // namespace

const char* GameMode::Name(Mode m) {
  switch (m) {
    case Mode::Tables: return "TABLES";
    case Mode::Levels: return "LEVELS";
    default: return "CLASSIC";
  }
}

std::string GameMode::HighScoreKey(Mode m) {
  switch (m) {
    case Mode::Tables: return "highScoreTables";
    case Mode::Levels: return "highScoreLevels";
    default: return "highScore";
  }
}

void GameMode::Start() { Apply(false); }

void GameMode::Apply(bool fresh) {
  GameManager* gm = GameManager::instance;
  auto show = [](Component* c, bool on) {
    if (c && c->gameObject().activeSelf() != on) c->gameObject().SetActive(on);
  };
  const bool classic = mode == Mode::Classic;
  if (!classic) {
    RemoveChildren(scene(), chunks.Get());
    RemoveChildren(scene(), coins.Get());
  }
  if (mode != Mode::Tables) RemoveChildren(scene(), tables.Get());
  if (mode != Mode::Levels) RemoveChildren(scene(), levels.Get());
  show(chunks.Get(), classic);
  show(coins.Get(), classic);
  show(tables.Get(), mode == Mode::Tables);
  show(levels.Get(), mode == Mode::Levels);
  if (fresh) {
    if (LadderGenerator1* t = tables.Get(); t && mode == Mode::Tables) t->Restart();
    if (LadderGenerator2* l = levels.Get(); l && mode == Mode::Levels) l->Restart();
  }
  if (gm) {
    gm->ladderGenerator = classic ? chunks : Ref<LadderGenerator>();
    gm->highScoreKey = HighScoreKey(mode);
    gm->postScores = classic;
  }
  if (Text* t = label.Get()) t->text = Name(mode);
}

bool GameMode::Choose(Mode m) {
  if (const GameManager* gm = GameManager::instance; gm && (gm->inGame || gm->inTut)) return false;
  if (m == mode) return true;
  mode = m;
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "mode").Int("mode", static_cast<int>(m));
  Apply(true);
  return true;
}

bool GameMode::Next() { return Choose(static_cast<Mode>((static_cast<int>(mode) + 1) % kModes)); }

void GameMode::Update() {
  GameManager* gm = GameManager::instance;
  if (!gm) return;
  LadderGenerator1* t = mode == Mode::Tables ? tables.Get() : nullptr;
  LadderGenerator2* l = mode == Mode::Levels ? levels.Get() : nullptr;
  // The manager starts and ends runs for the chunk generator; the others learn
  // of them here. A run starts on the field that moved behind the menus, from
  // the easy tables or the first level; once it is over the field is cleared,
  // as the manager clears the chunk generator's.
  const bool started = gm->inTut && !wasInTut_;
  const bool ended = wasInGame_ && !gm->inGame && !gm->inTut;
  wasInTut_ = gm->inTut;
  wasInGame_ = gm->inGame;
  if (started) {
    if (t) {
      t->Reset();
      // The character starts on the middle column's newest ladder.
      Ladder* middle = t->Next(3) ? t->Next(3) : t->Current(3);
      if (middle) t->first = middle;
    }
    if (l) {
      l->Reset();
      l->first.Reset();  // the next spawn, the first level's, brings the character
    }
  } else if (ended) {
    if (t) t->Restart();
    if (l) l->Restart();
  }
  if (!t && !l) return;
  // The character comes with the first ladder, as the manager brings it with
  // the chunk generator's: placed on it on every frame of the intro while the
  // ladder still holds it above the view.
  const Camera* cam = scene().mainCamera;
  bool moved = false;
  if (cam) {
    if (const auto* cs = cam->gameObject().GetComponent<CameraScroller>()) moved = cs->moved;
  }
  const bool intro = gm->inTut ? gm->tutorialTimer < 0 && !moved : gm->inGame && !moved;
  const MovementController* p = gm->player.Get();
  const float viewTop = cam ? cam->transform().position().y + cam->orthographicSize : 5.0f;
  if (intro && FirstLadder() && p && p->transform().position().y > viewTop) gm->SpawnPlayer(0);
}

Ladder* GameMode::FirstLadder() const {
  switch (mode) {
    case Mode::Tables: return tables ? tables->first.Get() : nullptr;
    case Mode::Levels: return levels ? levels->first.Get() : nullptr;
    default: return chunks ? chunks->first.Get() : nullptr;
  }
}

GameObject* GameMode::LadderParent() const {
  Component* c = nullptr;
  switch (mode) {
    case Mode::Tables: c = tables.Get(); break;
    case Mode::Levels: c = levels.Get(); break;
    default: c = chunks.Get(); break;
  }
  return c ? &c->gameObject() : nullptr;
}

}  // namespace rr
