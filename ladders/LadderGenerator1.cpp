/*
 * Deals ladders from a bag of codes and keeps each column supplied with a ladder and a successor
 * above it. Update runs ColumnPass about once a second, which compares root heights with GenLine
 * and DelLine and calls Spawn for the columns that need one. Spawn refills the bag when it is
 * empty, and the refills, not the clock, drive the difficulty. Reset only changes what later
 * refills use, while Restart clears the field and ends in StartUp.
 */
#include "ladders/LadderGenerator1.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Trace.h"
#include "engine/render/Camera.h"
#include "game/GameManager.h"
#include "ladders/Ladder.h"

namespace rr {

namespace {
// The view the pass's heights were laid out for.
constexpr float kLayoutHalf = 5;
}  // namespace

// How often a code stands in a table is its weight: spawn1 deals four slow ladders and three
// medium ones. The A, B and C forms add one ladder of code 3, 4 or 5, and those of spawn4 also
// trade its fast ladder for a medium one. The constructor copies these tables, so they must be
// initialised before a generator is built.
const LadderGenerator1::SpawnTable LadderGenerator1::spawn1 = {0, 0, 0, 0, 1, 1, 1};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn2 = {0, 0, 0, 1, 1, 1, 1};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn2A = {0, 0, 0, 1, 1, 1, 1, 3};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn2B = {0, 0, 0, 1, 1, 1, 1, 4};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn2C = {0, 0, 0, 1, 1, 1, 1, 5};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn3 = {0, 0, 0, 1, 1, 1, 2};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn4 = {0, 0, 1, 1, 1, 1, 2};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn4A = {0, 0, 1, 1, 1, 1, 1, 3};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn4B = {0, 0, 1, 1, 1, 1, 1, 4};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn4C = {0, 0, 1, 1, 1, 1, 1, 5};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn5 = {0, 0, 1, 1, 1, 2, 2};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn6 = {0, 0, 1, 1, 2, 2, 2};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn7 = {0, 1, 1, 1, 1, 2, 2};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn8 = {0, 1, 1, 1, 2, 2, 2};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn9 = {0, 0, 0, 1, 2, 2, 2};
const LadderGenerator1::SpawnTable LadderGenerator1::spawn10 = {0, 1, 1, 2, 2, 2, 2};

LadderGenerator1::LadderGenerator1()
    : easyLists{spawn1, spawn2, spawn3, spawn4}, medLists{spawn5, spawn6, spawn7}, hardLists{spawn8, spawn9, spawn10} {}

const TemplateRef& LadderGenerator1::TemplateFor(int code) const {
  switch (code) {
    case 0: return slowLadder;
    case 1: return medLadder;
    case 2: return fastLadder;
    case 3: return blockedLadder;
    case 4: return brokenLadder;
    default: return hotLadder;
  }
}

// With the camera at 10 and a half-height of 5 this gives 15.5, half a unit above the top edge.
float LadderGenerator1::GenLine() const {
  const Camera* cam = scene().mainCamera;
  if (!cam) return GEN_Y;
  return cam->transform().position().y + cam->orthographicSize + (GEN_Y - kLayoutHalf);
}

// The same view gives 2.5 here, which is 2.5 below the bottom edge at 5.
float LadderGenerator1::DelLine() const {
  const Camera* cam = scene().mainCamera;
  if (!cam) return DEL_Y;
  return cam->transform().position().y - cam->orthographicSize + (DEL_Y + kLayoutHalf);
}

Ladder* LadderGenerator1::Spawn(glm::vec3 pos) {
  const GameManager* gm = GameManager::instance;
  if (spawnList.empty()) {
    const SpawnTable* table = nullptr;
    if (difficulty == 0) {
      table = &easyLists[static_cast<size_t>(listSpot % 4)];
    } else if (difficulty == 1) {
      table = &medLists[static_cast<size_t>(listSpot % 3)];
    } else {
      table = &hardLists[static_cast<size_t>(listSpot % 3)];
    }
    spawnList.insert(spawnList.end(), table->begin(), table->end());
    listSpot += 1;
    if (gm && gm->inGame) timeSpent += 1;
    const bool toggled = gm && (gm->topBlockedOn || gm->brokenOn || gm->hotOn);
    // The sixth in-game refill raises the difficulty, but the bag was filled just above, so the
    // harder table comes with the next one. While a toggle is on, timeSpent keeps counting, and
    // the first refill after it goes off can raise the difficulty at once.
    if (timeSpent > 5 && !toggled) {
      difficulty += 1;
      timeSpent = 0;
    }
  }
  const int k = Random::Range(0, static_cast<int>(spawnList.size()));
  const int code = spawnList[static_cast<size_t>(k)];
  spawnList.erase(spawnList.begin() + k);

  GameObject* o = scene().Clone(TemplateFor(code), pos, glm::quat(1, 0, 0, 0), &gameObject());
  Ladder* l = o ? o->GetComponent<Ladder>() : nullptr;
  if (o && !l) {
    Log::Error(Str("LadderGenerator1: template for kind ", code, " has no ladder"));
    scene().Destroy(o);
  }
  if (!l) return nullptr;
  l->code = code;
  if (!first) first = l;
  if (Trace* tr = scene().services.trace) {
    const glm::vec3 p = l->transform().position();
    tr->Event(scene(), "spawn")
        .Int("col", static_cast<long long>(std::lround((pos.x / 1.25f) + 3)))
        .Int("code", code)
        .Int("height", l->height)
        .Float("x", p.x)
        .Float("y", p.y)
        .Bool("inGame", gm && gm->inGame);
  }
  return l;
}

void LadderGenerator1::StartUp() {
  spawnList.clear();
  // This random choice leaves listSpot alone, so the first refill still uses table 0. Each easy
  // table holds at least seven codes, enough for the seven spawns below without a refill.
  const SpawnTable& table = easyLists[static_cast<size_t>(Random::Range(0, 4))];
  spawnList.insert(spawnList.end(), table.begin(), table.end());
  for (int i = 0; i < NUM_COLS; ++i) cols[static_cast<size_t>(i)] = Spawn(glm::vec3(ColumnX(i), SPAWN_Y, -1));
  // The game puts the character on the middle column.
  if (Ladder* middle = cols[3].Get()) first = middle;
}

void LadderGenerator1::Start() { StartUp(); }

void LadderGenerator1::ColumnPass() {
  const float genLine = GenLine();
  const float delLine = DelLine();
  auto rootY = [](const Ref<Ladder>& r) {
    // A ladder removed by other means (its own off-screen check, the clean-up
    // at death) counts as sunk below both lines.
    const Ladder* l = r.Get();
    return l ? l->transform().position().y : -INFINITY;
  };
  for (int i = 0; i < NUM_COLS; ++i) {
    Ref<Ladder>& current = cols[static_cast<size_t>(i)];
    Ref<Ladder>& next = cols[static_cast<size_t>(i + NUM_COLS)];
    if (next && rootY(next) < genLine) {
      // The next ladder has come into view: it takes over, so that a column of
      // a view as tall as ours never waits for its lowest ladder to leave. The
      // old one goes by its own off-screen check.
      if (rootY(current) < delLine) {
        if (Ladder* l = current.Get()) scene().Destroy(&l->gameObject());
      }
      // Clearing next after the handover lets the test below spawn a new one in the same pass.
      current = next;
      next.Reset();
    }
    if (rootY(current) < genLine && !next) {
      next = Spawn(glm::vec3(ColumnX(i), SPAWN_Y, -1));
      if (needToSpawnPlayer) {
        needToSpawnPlayer = false;
        if (GameManager* gm = GameManager::instance) gm->gameObject().Invoke("SpawnPlayer", 1.3f * static_cast<float>(i - 3));
      }
    } else if (rootY(current) < delLine) {
      // Reached only when next exists but has not yet sunk below the generation line; with no
      // next, the branch above would have spawned one instead.
      if (Ladder* l = current.Get()) scene().Destroy(&l->gameObject());
      current = next;
      next.Reset();
    }
  }
}

void LadderGenerator1::Update() {
  const GameManager* gm = GameManager::instance;
  if (gm && gm->isPaused) return;
  const float t = scene().time.time;
  const float n = std::nearbyint(t);  // the default rounding mode sends halves to the even neighbour
  // At 60 frames a second both 2.990 and 3.007 lie within one step of 3; spawned lets the first
  // run the pass and blocks the second. With steps above half a second every frame qualifies, and
  // the pass runs on every other one.
  if (scene().time.deltaTime > std::fabs(t - n) && !spawned) {
    ColumnPass();
    spawned = true;
  } else {
    spawned = false;
  }
}

void LadderGenerator1::Reset() {
  const GameManager* gm = GameManager::instance;
  const SpawnTable* a = &spawn2;
  const SpawnTable* b = &spawn4;
  if (gm && gm->topBlockedOn) {
    a = &spawn2A;
    b = &spawn4A;
  } else if (gm && gm->brokenOn) {
    a = &spawn2B;
    b = &spawn4B;
  } else if (gm && gm->hotOn) {
    a = &spawn2C;
    b = &spawn4C;
  }
  // The bag is left as it is, so codes already in it are dealt out before the new tables show.
  easyLists = {spawn1, *a, spawn3, *b};
  difficulty = 0;
}

void LadderGenerator1::Restart() {
  for (Ref<Ladder>& r : cols) {
    if (Ladder* l = r.Get()) scene().Destroy(&l->gameObject());
    r.Reset();
  }
  // ColumnPass lets go of ladders that are still in the scene, so removing only those held in cols
  // would leave some behind.
  for (GameObject* child : gameObject().children()) scene().Destroy(child);
  first.Reset();
  Reset();
  timeSpent = 0;
  listSpot = 0;
  spawned = false;
  StartUp();
}

}  // namespace rr
