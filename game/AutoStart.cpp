#include "game/AutoStart.h"

#include "engine/core/Scene.h"
#include "game/GameManager.h"

namespace rr {

void AutoStart::Update() {
  GameManager* gm = GameManager::instance;
  if (!gm) return;
  if (!started_) {
    if (!gm->seeded) return;
    started_ = true;
    gm->StartRun();
  }
  const bool inRun = gm->inGame || gm->inTut;
  if (wasInRun_ && !inRun) {
    ++deaths_;
    if (runs > 0 && deaths_ >= runs) {
      if (Application* app = scene().services.app) app->Quit();
    } else {
      restartTimer_ = restartDelay;
    }
  }
  wasInRun_ = inRun;
  if (restartTimer_ > 0) {
    restartTimer_ -= scene().time.deltaTime;
    if (restartTimer_ <= 0) {
      restartTimer_ = -1;
      gm->StartRun();
      wasInRun_ = true;
    }
  }
}

}  // namespace rr
