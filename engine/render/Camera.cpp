/*
 * Registers the main camera with its scene, takes its pixel size from the app when there is one,
 * and builds left-handed view and orthographic projection matrices.
 */
#include "engine/render/Camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace rr {

void Camera::Awake() {
  if (gameObject().CompareTag("MainCamera")) scene().mainCamera = this;
  pixelWidth = scene().services.app ? scene().services.app->screenWidth : pixelWidth;
  pixelHeight = scene().services.app ? scene().services.app->screenHeight : pixelHeight;
}

void Camera::OnDestroy() {
  // Another camera may have registered since, and its entry must stay.
  if (scene().mainCamera == this) scene().mainCamera = nullptr;
}

glm::mat4 Camera::viewMatrix() const {
  // The camera looks along its forward (+z) axis, like the scene's ladders expect.
  const glm::vec3 eye = transform().position();
  const glm::vec3 fwd = transform().forward();
  const glm::vec3 up = transform().up();
  return glm::lookAtLH(eye, eye + fwd, up);
}

glm::mat4 Camera::projectionMatrix(float targetAspect) const {
  const float h = orthographicSize;
  // Size 5 at 450 by 800 pixels has aspect 0.5625, so the half-width is 2.8125.
  const float w = h * targetAspect;
  return glm::orthoLH_NO(-w, w, -h, h, nearClip, farClip);
}

}  // namespace rr
