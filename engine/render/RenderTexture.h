#pragma once
// Off-screen colour targets (RGBA8) with an optional depth buffer, and the pool
// of temporaries reused across frames: once a scene is warm, GetTemporary finds
// a free texture of the size asked for and nothing is created per frame.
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

  // A free pooled texture of this size and depth, created when none is free.
  static RenderTexture* GetTemporary(int width, int height, int depthBits = 0);
  // Back to the pool; null is ignored.
  static void ReleaseTemporary(RenderTexture* rt);
  // Frees pooled textures that nobody has taken for `frames` calls (one call a frame).
  static void CollectUnused(int frames = 120);
  // Frees every pooled texture that is not in use (shutdown, device change).
  static void ClearPool();
  static int createdCount();  // ever created: stays flat once a scene is warm
  static int pooledCount();   // alive now, in use or free

  // Owned by the graphics device.
  uint32_t deviceTexture = 0;
  uint32_t deviceFramebuffer = 0;
  uint32_t deviceDepth = 0;

 private:
  friend struct RenderTexturePool;
  bool inUse_ = false;
  long long lastUsed_ = 0;
};

}  // namespace rr
