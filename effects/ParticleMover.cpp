#include "effects/ParticleMover.h"

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"

namespace rr {

void ParticleMover::Start() {
  rb = &transform();
  // Stay upright on screen while the view is rolled.
  if (Camera* cam = scene().mainCamera) transform().SetRotation(cam->transform().rotation());
}

void ParticleMover::Update() {
  // Removal waits for the end of the frame, so this frame's move still happens.
  if (life < 0) scene().Destroy(&gameObject());
  const float dt = scene().time.deltaTime;
  if (useGravity) speed.y -= kGravity * dt;
  const glm::vec3 target = transform().position() + speed * dt;
  transform().SetLocalScale(transform().localScale() - glm::vec3(1) * scaleSpeed * dt);
  life -= dt;
  if (rb) {
    const glm::vec3 p = rb->position();
    rb->SetPosition({target.x, target.y, p.z});
  }
}

void ParticleMover::OnContact(const Contact&) {
  transform().SetPosition(transform().position() + glm::vec3(0, 1, 0));
}

}  // namespace rr
