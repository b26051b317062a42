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

// What a canvas shows of a target of `size` pixels: its extent in canvas units
// on each side of its centre, and the pixels per unit. The centre sits on a
// pixel corner (an odd size puts the extra pixel on the right or top) and a
// scale of 1 or more is whole, so UI art and glyphs at whole canvas units land
// on whole pixels: a centre between pixels or a scale of 0.9999 drops columns.
struct CanvasView {
  float scale = 1;
  float left = 0, right = 0, bottom = 0, top = 0;
};
CanvasView ViewOf(const Canvas& canvas, glm::ivec2 size);

}  // namespace rr
