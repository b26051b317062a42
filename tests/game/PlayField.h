/*
 * Builds the whole field in the constructor, inside one build scope, so the components wake after
 * their settings and links are in place. Ladder kinds are templates: small callbacks that fill in
 * a new object, with one helper supplying the common body and a hook for what a kind adds. The
 * scene owns the objects, and the struct keeps plain pointers for tests to read and change. The
 * manager's static instance is cleared before building and again on destruction, so fields can
 * follow one another but must not overlap.
 */
#pragma once
// A playing field that runs by itself, for the tests of the world's components:
// a seeded game manager, player, camera with its scroller, chunk and coin
// generators, and simple templates for every ladder kind. The player tests,
// which place ladders and characters by hand, use tests/player/ClimbStage.h.
#include <memory>
#include <string>

#include "audio_background/BackgroundGenerator.h"
#include "camera/CameraScroller.h"
#include "engine/core/Scene.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/RigidBody.h"
#include "engine/render/Camera.h"
#include "game/GameManager.h"
#include "ladders/BrokenLadder.h"
#include "ladders/Coin.h"
#include "ladders/CoinGenerator.h"
#include "ladders/FollowLadder.h"
#include "ladders/LadderGenerator.h"
#include "ladders/ReverseLadder.h"
#include "ladders/Snake.h"
#include "ladders/TopBlockedLadder.h"
#include "player/Logger.h"
#include "player/MovementController.h"
#include "tests/support/TestScene.h"

namespace rr::testing {

inline TemplateRef MakeTemplate(std::string name, std::function<void(GameObject&)> build) {
  return std::make_shared<Template>(Template{std::move(name), std::move(build)});
}

inline TemplateRef SegmentTemplate(const char* name = "seg") {
  return MakeTemplate(name, [](GameObject& o) {
    o.layer = 8;
    o.AddComponent<BoxCollider>()->size = glm::vec3(1, 0.5f, 0.2f);
  });
}

// A ladder root of the given kind: layer 10 body, spanning box, kind tag.
template <class L>
TemplateRef LadderTemplate(const char* tag, int minSize, int maxSize, float speed, std::function<void(L&)> extra = {}) {
  // One segment template is made here and shared by the ladders built from this one. The callback
  // below captures by value, so its copy of the shared pointer keeps the segment alive after this
  // function returns. The tag is captured as a bare pointer and must outlive the template, as the
  // string literals passed in do.
  auto seg = SegmentTemplate();
  return MakeTemplate(tag, [=](GameObject& o) {
    // An empty tag leaves the object's default tag in place, as for the slow, medium and fast
    // ladders.
    if (tag[0]) o.tag = tag;
    o.layer = 10;
    o.AddComponent<RigidBody>();
    o.AddComponent<BoxCollider>()->size = glm::vec3(0.5f, 1, 0.5f);
    L* l = o.AddComponent<L>();
    l->ladderSeg = seg;
    l->minSize = minSize;
    l->maxSize = maxSize;
    l->speed = speed;
    // Runs last, so a kind can add its own segments or override the common values. An empty
    // function tests false and is skipped.
    if (extra) extra(*l);
  });
}

// The pointers are valid as long as the scene in the base class lives.
struct PlayField : test::TestScene {
  GameManager* gm = nullptr;
  LadderGenerator* gen = nullptr;
  CoinGenerator* coins = nullptr;
  CameraScroller* scroller = nullptr;
  Camera* camera = nullptr;
  MovementController* player = nullptr;
  Logger* logger = nullptr;
  BackgroundGenerator* background = nullptr;

  // seed: the streams are seeded with it (no request).
  explicit PlayField(int seed = 7) : TestScene(test::TestSceneOptions().WithTrace()) {
    // A leftover instance would make the new manager remove itself as a duplicate.
    GameManager::instance = nullptr;
    // Stays open to the end of the constructor. The manager reads its seed when it closes, so
    // fixedSeed and the generator links must be set before then.
    Scene::BuildScope b(*scene);
    GameObject* camObj = scene->CreateObject("Main Camera");
    camObj->tag = "MainCamera";
    camObj->transform().SetPosition({0, 1, -10});
    camera = camObj->AddComponent<Camera>();
    // With the centre at y 1 the view spans -4 to 6, so the character, placed at 15 below, waits
    // above it until a run spawns it.
    camera->orthographicSize = 5;
    scroller = camObj->AddComponent<CameraScroller>();

    GameObject* p = scene->CreateObject("Player");
    p->tag = "Player";
    p->layer = 11;
    p->transform().SetPosition({0, 15, -1.210115f});
    p->AddComponent<RigidBody>();
    p->AddComponent<BoxCollider>()->size = glm::vec3(0.5f);
    player = p->AddComponent<MovementController>();
    player->climbSpeed = 2;
    player->jumpUpSpeed = 8;
    player->sideJumpSpeed = 8;
    player->gravity = -20;

    GameObject* g = scene->CreateObject("GameManager");
    gm = g->AddComponent<GameManager>();
    // Takes the seed straight from the field, so a test gets the same streams on each run and
    // needs no network.
    gm->useFixedSeed = true;
    gm->fixedSeed = seed;
    logger = g->AddComponent<Logger>();
    logger->logSize = 64;

    gen = scene->CreateObject("Ladders")->AddComponent<LadderGenerator>();
    // The three plain kinds differ in speed alone, from -1 to -2; sizes stay between 3 and 5.
    gen->slowLad = LadderTemplate<Ladder>("", 3, 5, -1.0f);
    gen->medLad = LadderTemplate<Ladder>("", 3, 5, -1.5f);
    gen->fastLad = LadderTemplate<Ladder>("", 3, 5, -2.0f);
    gen->slideUpLad = LadderTemplate<Ladder>("slide", 2, 3, -1.0f);
    gen->snake = LadderTemplate<Snake>("Snake", 2, 3, -1.0f, [](Snake& s) {
      s.headSeg = SegmentTemplate("head");
      s.tailSeg = SegmentTemplate("tail");
    });
    gen->revLad = LadderTemplate<ReverseLadder>("Reverse", 3, 5, -1.0f, [](ReverseLadder& r) {
      r.topSeg = SegmentTemplate("top");
      r.bottomSeg = SegmentTemplate("bottom");
    });
    gen->followLad = LadderTemplate<FollowLadder>("Follow", 3, 5, -1.0f, [](FollowLadder& f) { f.spawnTime = 1; });
    gen->spawnTime = 0.3f;

    coins = scene->CreateObject("Coins")->AddComponent<CoinGenerator>();
    coins->coin = MakeTemplate("coin", [](GameObject& o) {
      o.layer = 12;
      o.AddComponent<RigidBody>();
      o.AddComponent<BoxCollider>()->isTrigger = true;
      o.AddComponent<Coin>();
    });
    background = scene->CreateObject("Background")->AddComponent<BackgroundGenerator>();

    // The manager is created before the generators, so its links to them are filled in here, still
    // ahead of waking.
    gm->ladderGenerator = gen;
    gm->coinGenerator = coins;
    gm->backgroundGenerator = background;
    gm->logger = logger;
  }
  // This body runs before the base class lets go of the scene, so the static pointer is not left
  // naming a destroyed manager.
  ~PlayField() { GameManager::instance = nullptr; }

  void Frames(int n, float dt = 1.0f / 60) {
    for (int i = 0; i < n; ++i) Frame(dt);
  }
  int CountTrace(const std::string& ev) const {
    int n = 0;
    // Counts lines, not occurrences. The closing quote in the pattern makes the name match in
    // full, so "run" doesn't count an event whose name merely begins with it.
    for (const auto& l : trace.lines()) n += l.find("\"ev\":\"" + ev + "\"") != std::string::npos ? 1 : 0;
    return n;
  }
};

}  // namespace rr::testing
