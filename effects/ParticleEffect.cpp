/*
 * Play fires the burst, and Update turns the rate into whole particles through a carried fraction;
 * both go through Emit. Update also prunes the list of live clones, even after playing ends, which
 * isStopped relies on.
 */
#include "effects/ParticleEffect.h"

#include <algorithm>

#include "effects/ParticleMover.h"
#include "engine/render/MeshRenderer.h"

namespace rr {

void ParticleEffect::Awake() {
  if (playOnAwake) Play();
}

void ParticleEffect::Play() {
  // Play on a running effect only adds a burst; its elapsed time and carry go on.
  if (!playing_) {
    playing_ = true;
    elapsed_ = 0;
    carry_ = 0;
  }
  for (int i = 0; i < burst; ++i) Emit();
}

void ParticleEffect::Emit() {
  if (!particle) return;
  auto r = [&](float h) { return h == 0 ? 0.0f : (Random::Value(rng_) * 2 - 1) * h; };
  const glm::vec3 at = transform().position() + glm::vec3(r(spread.x), r(spread.y), r(spread.z));
  GameObject* o = scene().Clone(particle, at);
  if (!o) return;
  if (auto* pm = o->GetComponent<ParticleMover>())
    pm->speed = velocity + glm::vec3(r(jitter.x), r(jitter.y), r(jitter.z));
  if (auto* mr = o->GetComponentInChildren<MeshRenderer>()) mr->color = color;
  live_.push_back(o);
}

void ParticleEffect::Update() {
  std::erase_if(live_, [](const Ref<GameObject>& o) { return !o.Get() || o->destroyPending(); });
  if (!playing_) return;
  const float dt = scene().time.deltaTime;
  elapsed_ += dt;
  if (duration > 0 && elapsed_ >= duration) {
    playing_ = false;
    return;
  }
  // At rate 90 and 1/60 s a frame adds 1.5, so frames emit 1 and 2 in turn.
  carry_ += rate * dt;
  while (carry_ >= 1) {
    carry_ -= 1;
    Emit();
  }
}

}  // namespace rr
