#pragma once
// A UI canvas and its scaler. Text and sprites below a canvas object are laid
// out in canvas units (y up, origin at the canvas centre); the scaler turns
// them into pixels of whatever the canvas renders into.
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class Camera;

class Canvas : public Component {
 public:
  enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  Ref<Camera> worldCamera;   // ScreenSpaceCamera: drawn into this camera's target, after its world
  float planeDistance = 100;
  int sortingOrder = 0;      // among canvases of the same camera
};

class CanvasScaler : public Component {
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  glm::vec2 referenceResolution{800, 600};
  float referencePixelsPerUnit = 100;
  float matchWidthOrHeight = 0;
  float scaleFactor = 1;  // ConstantPixelSize

  // Pixels per canvas unit on a target of this size.
  float ScaleFactor(glm::vec2 targetSize) const;
};

}  // namespace rr
