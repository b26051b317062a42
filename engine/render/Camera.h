#pragma once
// A camera component. The main camera (tag "MainCamera") registers itself with
// the scene; the renderer draws through it when there is a window.
#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace rr {

class RenderTexture;

class Camera : public Component {
 public:
  bool orthographic = true;
  float orthographicSize = 5;  // half the view's height in world units
  glm::vec4 backgroundColor{0.05f, 0.05f, 0.1f, 1};
  float nearClip = 0.3f;
  float farClip = 1000;
  RenderTexture* targetTexture = nullptr;  // null: the window
  int pixelWidth = 450;                     // size of what it renders into
  int pixelHeight = 800;

  void Awake() override;
  void OnDestroy() override;

  float aspect() const { return pixelHeight > 0 ? static_cast<float>(pixelWidth) / pixelHeight : 1.0f; }
  glm::mat4 viewMatrix() const;
  glm::mat4 projectionMatrix() const { return projectionMatrix(aspect()); }
  // For a target of another shape than pixelWidth × pixelHeight (a low-resolution texture).
  glm::mat4 projectionMatrix(float targetAspect) const;
};

}  // namespace rr
