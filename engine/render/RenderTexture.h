#pragma once
// Off-screen colour targets (RGBA8) with an optional depth buffer. Temporaries
// come from the render context's pool (RenderContext::GetTemporary).
#include <cstdint>

#include "engine/render/Texture.h"

namespace rr {

class RenderTexture {
 public:
  RenderTexture(int w, int h, int depthBits) : width(w), height(h), depth(depthBits) {}
  RenderTexture(const RenderTexture&) = delete;
  RenderTexture& operator=(const RenderTexture&) = delete;

  const int width;
  const int height;
  const int depth;  // depth buffer bits: 0 none, 16, or 32 (24 depth + 8 stencil)
  FilterMode filterMode = FilterMode::Point;

  // Owned by the graphics device.
  uint32_t deviceTexture = 0;
  uint32_t deviceFramebuffer = 0;
  uint32_t deviceDepth = 0;

 private:
  friend class RenderContext;
  bool inUse_ = false;
  long long lastUsed_ = 0;
};

}  // namespace rr
