/*
 * Derives one progress value from the age and drives both growth and fading with it. Start
 * captures the sprite's opacity, which Update then scales down, and the object is destroyed when
 * progress reaches 1.
 */
#include "effects/PopParticle.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "game/GameManager.h"

namespace rr {

void PopParticle::Start() {
  if (auto* sr = gameObject().GetComponent<SpriteRenderer>()) alpha_ = sr->color.a;
  if (Camera* cam = scene().mainCamera) transform().SetRotation(cam->transform().rotation());
  // Reduced motion: no burst, the flash only fades.
  if (const GameManager* gm = GameManager::instance; gm && gm->reducedMotion) startScale = endScale = 1;
  transform().SetLocalScale(glm::vec3(startScale, startScale, 1));
}

void PopParticle::Update() {
  age_ += scene().time.deltaTime;
  const float t = life > 0 ? std::min(1.0f, age_ / life) : 1.0f;
  // Fast at first, settling: the flash bursts rather than inflates.
  const float eased = 1 - (1 - t) * (1 - t);
  // With the default values, t = 0.5 gives eased 0.75 and a scale of 0.5 + 1 * 0.75 = 1.25, while
  // the opacity is halved.
  const float s = startScale + (endScale - startScale) * eased;
  transform().SetLocalScale(glm::vec3(s, s, 1));
  if (auto* sr = gameObject().GetComponent<SpriteRenderer>()) sr->color.a = alpha_ * (1 - t);
  if (t >= 1) scene().Destroy(&gameObject());
}

}  // namespace rr
