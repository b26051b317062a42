#include "ladders/Coin.h"

#include <string>

#include "audio_background/AudioController.h"
#include "engine/core/Log.h"
#include "engine/physics/RigidBody.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "game/RunState.h"
#include "effects/MergedNote.h"
#include "effects/ParticleMover.h"
#include "engine/render/Camera.h"

namespace rr {

void Coin::Start() {
  rb = gameObject().GetComponent<RigidBody>();
  vel = glm::vec3(0);
}

void Coin::Update() {
  const RunState& run = RunState::Current();
  if (run.isPaused) return;
  const float dt = scene().time.deltaTime;
  vel.y = vely - run.comboSpeed;
  const glm::vec3 p = transform().position() + vel * dt;
  const float yaw = Transform::ToEulerY(transform().rotation()) + spinSpeed * dt;
  const glm::quat q = Transform::FromEuler(glm::vec3(0, yaw, 0));
  if (rb) {
    rb->MovePosition(p);
    rb->MoveRotation(q);
  } else {
    transform().SetPosition(p);
    transform().SetRotation(q);
  }
  // Below -8.5 as ever; also once it is well below the view, since the view climbs
  // and a coin left behind would otherwise live on unseen for minutes.
  const float y = transform().position().y;
  const Camera* cam = scene().mainCamera;
  const bool belowView = cam && y < cam->transform().position().y - cam->orthographicSize - 2.0f;
  if (y < -8.5f || belowView) scene().Destroy(&gameObject());
}

void Coin::OnContact(const Contact& c) {
  if (!c.other || !c.other->CompareTag("Player") || gameObject().destroyPending()) return;
  if (AudioController* a = AudioController::instance) a->PlayCoin();
  if (pop) scene().Clone(pop, transform().position() + glm::vec3(0, 0, -0.05f));
  // One note for a quick run of coins, beside the climber; else a note of its own.
  if (MergedNote* merged = gameObject().GetComponentInParent<MergedNote>()) {
    merged->Add(value);
  } else if (note) {
    if (GameObject* n = scene().Clone(note, transform().position())) {
      if (auto* pm = n->GetComponent<ParticleMover>()) {
        pm->SetSpeed(glm::vec3(0, 4, 0));
        pm->SetLife(8);
      }
      if (Text* t = n->GetComponentInChildren<Text>()) t->text = "+" + std::to_string(value);
    }
  }
  if (GameManager* gm = GameManager::instance) gm->gameObject().Invoke("OnCoin", value);
  scene().Destroy(&gameObject());
}

}  // namespace rr
