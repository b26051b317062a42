#include "game/AutoStart.h"

#include "engine/core/Scene.h"
#include "game/GameManager.h"

namespace rr {
namespace {
// Starts a run the way the screen a player would be looking at does it.
void StartFromScreen(GameManager& gm) {
  GameObject* title = gm.titleScreen.Get();
  GameObject* gameOver = gm.restart.Get();
  if (title && title->activeSelf()) {
    gm.TitleToPlay();
  } else if (gameOver && gameOver->activeSelf()) {
    gm.GameOverToPlay(false);  // nobody typed a name
  } else {
    gm.StartRun();
  }
}
}  // namespace

void AutoStart::Update() {
  GameManager* gm = GameManager::instance;
  if (!gm) return;
  if (!started_) {
    if (!gm->seeded) return;
    started_ = true;
    StartFromScreen(*gm);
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
      StartFromScreen(*gm);
      wasInRun_ = true;
    }
  }
}

}  // namespace rr
