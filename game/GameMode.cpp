#include "game/GameMode.h"

#include "engine/core/Scene.h"
#include "engine/core/Trace.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "ladders/CoinGenerator.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "ladders/LadderGenerator1.h"
#include "ladders/LadderGenerator2.h"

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
  const GameManager* gm = GameManager::instance;
  if (!gm) return;
  // The manager starts and ends runs for the chunk generator; the others learn of them here.
  if (gm->inTut && !wasInTut_) {
    if (LadderGenerator1* t = tables.Get(); t && mode == Mode::Tables) {
      t->needToSpawnPlayer = true;
      t->Restart();
    }
    if (LadderGenerator2* l = levels.Get(); l && mode == Mode::Levels) {
      l->Restart();
      l->needToSpawnPlayer = true;
    }
  } else if (wasInGame_ && !gm->inGame && !gm->inTut) {
    // The run is over: a fresh field moves behind the menus.
    if (LadderGenerator1* t = tables.Get(); t && mode == Mode::Tables) t->Restart();
    if (LadderGenerator2* l = levels.Get(); l && mode == Mode::Levels) l->Restart();
  }
  wasInTut_ = gm->inTut;
  wasInGame_ = gm->inGame;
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
