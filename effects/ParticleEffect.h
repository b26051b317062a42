#pragma once
// A particle effect built on the particle body: while playing it clones
// `particle` (a ParticleMover template) `rate` times a second, and `burst` at
// once on Play, each thrown at `velocity` plus a random part of `jitter` from a
// random point of `spread` around the object, into the world (they stay where
// they were thrown when the object moves on). It has stopped once it no longer
// plays and its last particle is gone. Draws from its own generator, so effects
// never change what the world's random source gives the game.
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Handle.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"

namespace rr {

class ParticleEffect : public Component {
 public:
  TemplateRef particle;
  float rate = 0;              // particles per second while playing
  int burst = 0;               // particles at once on Play
  float duration = 0;          // > 0: stops playing by itself after this many seconds
  bool playOnAwake = false;
  glm::vec3 spread{0};         // half extents of the box particles start in
  glm::vec3 velocity{0};
  glm::vec3 jitter{0};         // each axis adds a uniform value in [-jitter, jitter]
  glm::vec4 color{1};          // given to each particle's mesh renderer, if any

  bool isPlaying() const { return playing_; }
  bool isStopped() const { return !playing_ && live_.empty(); }
  void Play();
  void Stop() { playing_ = false; }

  void Awake() override;
  void Update() override;

 private:
  void Emit();
  bool playing_ = false;
  float carry_ = 0;
  float elapsed_ = 0;
  Random::State rng_ = Random::StateFromSeed(0x5eed);
  std::vector<Ref<GameObject>> live_;
};

}  // namespace rr
