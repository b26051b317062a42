#include "engine/render/Canvas.h"

#include <algorithm>
#include <cmath>

namespace rr {

float CanvasScaler::ScaleFactor(glm::vec2 size) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize || referenceResolution.x <= 0 || referenceResolution.y <= 0)
    return scaleFactor;
  const float wr = size.x / referenceResolution.x;
  const float hr = size.y / referenceResolution.y;
  switch (screenMatchMode) {
    case ScreenMatchMode::Expand: return std::min(wr, hr);
    case ScreenMatchMode::Shrink: return std::max(wr, hr);
    case ScreenMatchMode::MatchWidthOrHeight:
    default: {
      const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
      return std::exp2(std::log2(wr) * (1 - m) + std::log2(hr) * m);
    }
  }
}

}  // namespace rr
