/*
 * Works out how many pixels a canvas unit covers and what extent of the canvas a target shows.
 * ViewOf asks the object's CanvasScaler, if any, then rounds the answer.
 */
#include "engine/render/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"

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
      // Blends in log space so opposite ratios cancel: 2 and 0.5 at m 0.5 give 1, not 1.25.
      return std::exp2(std::log2(wr) * (1 - m) + std::log2(hr) * m);
    }
  }
}

CanvasView ViewOf(const Canvas& canvas, glm::ivec2 size) {
  float s = 1;
  if (const auto* scaler = canvas.gameObject().GetComponent<CanvasScaler>()) s = scaler->ScaleFactor(glm::vec2(size));
  // Written as a negation so that NaN is caught too.
  if (!(s > 0)) s = 1;
  // The small addition lets 2.9995 become 3 instead of 2.
  if (s >= 1) s = std::floor(s + 1e-3f);
  const float l = std::floor(static_cast<float>(size.x) * 0.5f), b = std::floor(static_cast<float>(size.y) * 0.5f);
  return {s, -l / s, (static_cast<float>(size.x) - l) / s, -b / s, (static_cast<float>(size.y) - b) / s};
}

}  // namespace rr
