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

glm::quat CoinSpin::Compute(glm::quat from, float degrees) {
  return Transform::FromEuler(glm::vec3(0, Transform::ToEulerY(from) + degrees, 0));
}

glm::quat CoinSpin::Extend(glm::quat from, float degrees, size_t& at) {
  if (at == steps_.size() && at < kMaxSteps) {
    const glm::quat to = Compute(from, degrees);
    steps_.push_back(Step{from, degrees, to});
    ++at;
    return to;
  }
  at = kOff;
  return Compute(from, degrees);
}

void Coin::Start() {
  rb = gameObject().GetComponent<RigidBody>();
  vel = glm::vec3(0);
}

void Coin::Update() {
  const RunState& run = RunState::Current();
  if (run.isPaused) return;
  GameObject& self = gameObject();
  Transform& tf = self.transform();
  Scene& s = self.scene();
  const float dt = s.time.deltaTime;
  vel.y = vely - run.comboSpeed;
  const glm::vec3 here = tf.position();
  const glm::vec3 p = here + vel * dt;
  const glm::quat from = tf.rotation();
  const float turn = spinSpeed * dt;
  const glm::quat q = spin ? spin->Turn(from, turn, spinAt_) : CoinSpin::Compute(from, turn);
  float y = here.y;  // the body moves in the physics step
  if (rb) {
    rb->MovePosition(p);
    rb->MoveRotation(q);
  } else {
    tf.SetPosition(p);
    tf.SetRotation(q);
    y = tf.position().y;
  }
  // Below -8.5 as ever; also once it is well below the view, since the view climbs
  // and a coin left behind would otherwise live on unseen for minutes.
  const Camera* cam = s.mainCamera;
  const bool belowView =
      cam && y < cam->gameObject().transform().position().y - cam->orthographicSize - 2.0f;
  if (y < -8.5f || belowView) s.Destroy(&self);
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
