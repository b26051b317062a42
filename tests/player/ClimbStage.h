#pragma once
// A bare stage for the player tests: camera, a disabled game manager whose run
// state the test drives by hand, a move log, ladders built from plain segments,
// and characters whose inner state the tests may read and set.
#include <memory>
#include <string>
#include <vector>

#include "audio_background/AudioController.h"
#include "engine/core/Scene.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/RigidBody.h"
#include "engine/render/Camera.h"
#include "game/GameManager.h"
#include "ladders/FollowLadder.h"
#include "ladders/Ladder.h"
#include "player/AnimationController.h"
#include "player/LoggedMovementController.h"
#include "player/Logger.h"
#include "player/MovementController.h"
#include "player/WindowsMovementController.h"
#include "tests/support/TestScene.h"

namespace rr::test {

// Exposes the controller's inner state.
template <class Base>
struct Open : Base {
  using Base::boosted;
  using Base::comboTimer;
  using Base::isDead;
  using Base::ladderCheckDelay;
  using Base::lastJump;
  using Base::LadderCheck;
  using Base::LockToRung;
  using Base::potentialPos;
  using Base::touchBegan;
  using Base::touchDelay;
  using Base::touchUsed;
  using Base::up;
};
using OpenMC = Open<MovementController>;
using OpenKeys = Open<WindowsMovementController>;
using OpenGhost = Open<LoggedMovementController>;

// A ladder that stays where the test puts it (no length draw, no self-placement).
template <class Base>
struct StillLadder : Base {
  void Awake() override {}
  void Start() override {}
  void FixedUpdate() override {}
  void Update() override {}
};

struct ClimbStage : TestScene {
  GameManager* gm = nullptr;
  Logger* logger = nullptr;
  Camera* cam = nullptr;
  std::vector<std::string> deaths;

  explicit ClimbStage(int logSize = 64) : TestScene(TestSceneOptions().WithTrace()) {
    physics.world.SetLayerName(8, "Ladder");
    Scene::BuildScope b(*scene);
    GameObject* c = scene->CreateObject("Main Camera");
    c->tag = "MainCamera";
    c->transform().SetPosition({0, 1, -10});
    cam = c->AddComponent<Camera>();
    cam->orthographicSize = 5;
    GameObject* g = scene->CreateObject("GameManager");
    gm = g->AddComponent<GameManager>();
    gm->SetEnabled(false);  // the test drives the run state
    logger = g->AddComponent<Logger>();
    logger->logSize = logSize;
    gm->logger = logger;
  }
  ~ClimbStage() {
    scene.reset();
    GameManager::instance = nullptr;
    AudioController::instance = nullptr;
  }

  // A ladder root at (x, y) with segments 0.5 apart below it; tags per segment
  // ("" keeps "Untagged"). speed 0 unless set.
  template <class L = StillLadder<Ladder>>
  L* AddLadder(float x, float y, std::vector<std::string> segTags, std::string rootTag = "Untagged", int code = 1) {
    Scene::BuildScope b(*scene);
    GameObject* root = scene->CreateObject("Ladder");
    root->tag = rootTag;
    root->layer = 10;
    root->transform().SetPosition({x, y, -1});
    root->AddComponent<RigidBody>();
    L* l = root->AddComponent<L>();
    l->height = static_cast<int>(segTags.size());
    l->code = code;
    const float gap = rootTag == "Snake" ? 2.0f : 0.5f;
    for (size_t i = 0; i < segTags.size(); ++i) {
      GameObject* seg = scene->CreateObject("Seg", root);
      seg->layer = 8;
      if (!segTags[i].empty()) seg->tag = segTags[i];
      seg->transform().SetPosition({x, y - gap * static_cast<float>(i), -1});
      auto* box = seg->AddComponent<BoxCollider>();
      box->size = {1.0f, gap, 0.2f};  // rungs touch: a climber never slips between them
    }
    return l;
  }

  template <class C = OpenMC>
  C* AddCharacter(glm::vec3 pos, std::string tag = "Player") {
    Scene::BuildScope b(*scene);
    GameObject* o = scene->CreateObject(tag);
    o->tag = tag;
    o->layer = tag == "Player" ? 11 : 13;
    o->transform().SetPosition(pos);
    o->AddComponent<RigidBody>();
    o->AddComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.2f};
    C* mc = o->AddComponent<C>();
    mc->climbSpeed = 0;
    mc->jumpUpSpeed = 0;
    mc->sideJumpSpeed = 0;
    mc->gravity = 0;
    if (tag == "Player") gm->player = mc;
    return mc;
  }

  // Input events given between frames belong to the next frame.
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      TestScene::Frame();
      input.BeginFrame();
    }
  }
  int Count(const std::string& ev) const {
    int n = 0;
    for (const auto& l : trace.lines()) n += l.find("\"ev\":\"" + ev + "\"") != std::string::npos;
    return n;
  }
};

}  // namespace rr::test
