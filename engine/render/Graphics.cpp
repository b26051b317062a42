#include "engine/render/Graphics.h"

#include <algorithm>
#include <memory>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"

namespace rr {

namespace {
GraphicsDevice* g_device = nullptr;
}

// ---- render texture pool ----

struct RenderTexturePool {
  std::vector<std::unique_ptr<RenderTexture>> textures;
  long long tick = 0;
  int created = 0;

  static RenderTexturePool& Get() {
    static RenderTexturePool pool;
    return pool;
  }
  void Free(size_t i) {
    if (g_device) g_device->ReleaseRenderTexture(*textures[i]);
    textures.erase(textures.begin() + static_cast<std::ptrdiff_t>(i));
  }
};

RenderTexture* RenderTexture::GetTemporary(int width, int height, int depthBits) {
  auto& pool = RenderTexturePool::Get();
  width = std::max(width, 1);
  height = std::max(height, 1);
  for (auto& t : pool.textures) {
    if (!t->inUse_ && t->width == width && t->height == height && t->depth == depthBits) {
      t->inUse_ = true;
      t->lastUsed_ = pool.tick;
      t->filterMode = FilterMode::Point;
      return t.get();
    }
  }
  pool.textures.push_back(std::make_unique<RenderTexture>(width, height, depthBits));
  ++pool.created;
  RenderTexture* t = pool.textures.back().get();
  t->inUse_ = true;
  t->lastUsed_ = pool.tick;
  return t;
}

void RenderTexture::ReleaseTemporary(RenderTexture* rt) {
  if (!rt) return;
  rt->inUse_ = false;
  rt->lastUsed_ = RenderTexturePool::Get().tick;
}

void RenderTexture::CollectUnused(int frames) {
  auto& pool = RenderTexturePool::Get();
  ++pool.tick;
  for (size_t i = pool.textures.size(); i-- > 0;) {
    const RenderTexture& t = *pool.textures[i];
    if (!t.inUse_ && pool.tick - t.lastUsed_ > frames) pool.Free(i);
  }
}

void RenderTexture::ClearPool() {
  auto& pool = RenderTexturePool::Get();
  for (size_t i = pool.textures.size(); i-- > 0;) {
    if (!pool.textures[i]->inUse_) pool.Free(i);
  }
}

int RenderTexture::createdCount() { return RenderTexturePool::Get().created; }
int RenderTexture::pooledCount() { return static_cast<int>(RenderTexturePool::Get().textures.size()); }

// ---- graphics ----

void Graphics::SetDevice(GraphicsDevice* device) { g_device = device; }
GraphicsDevice* Graphics::device() { return g_device; }

void Graphics::Blit(RenderTexture* src, RenderTexture* dst, const Material* material, glm::vec2 scale,
                    glm::vec2 offset) {
  if (g_device && src) g_device->Blit(src, dst, material, scale, offset);
}

void Graphics::BlitToRect(RenderTexture* src, glm::ivec4 rect, glm::vec4 clear) {
  if (g_device && src) g_device->BlitToRect(src, rect, clear);
}

void Graphics::RenderFrame(Scene& scene) {
  Camera* cam = scene.mainCamera;
  if (!cam || !cam->isActiveAndEnabled()) {
    if (g_device) g_device->DrawOverlay(scene);
    return;
  }
  // Index loops: a notification may add components to the camera's object.
  const auto& comps = cam->gameObject().components();
  for (size_t i = 0; i < comps.size(); ++i) {
    if (comps[i]->isActiveAndEnabled()) comps[i]->OnPreRender();
  }

  RenderTexture* target = cam->targetTexture;
  static std::vector<Component*> effects;  // main thread only; kept to avoid a per-frame allocation
  effects.clear();
  for (size_t i = 0; i < comps.size(); ++i) {
    if (comps[i]->isActiveAndEnabled() && comps[i]->HandlesRenderImage()) effects.push_back(comps[i].get());
  }
  if (effects.empty()) {
    if (g_device) g_device->DrawCamera(scene, *cam, target);
  } else {
    glm::ivec2 size = target ? glm::ivec2(target->width, target->height)
                             : (g_device ? g_device->ScreenSize() : glm::ivec2(cam->pixelWidth, cam->pixelHeight));
    RenderTexture* src = RenderTexture::GetTemporary(size.x, size.y, 16);
    if (g_device) g_device->DrawCamera(scene, *cam, src);
    for (size_t i = 0; i < effects.size(); ++i) {
      const bool last = i + 1 == effects.size();
      RenderTexture* dst = last ? target : RenderTexture::GetTemporary(size.x, size.y, 0);
      effects[i]->OnRenderImage(src, dst);
      RenderTexture::ReleaseTemporary(src);
      src = dst;
    }
  }

  for (size_t i = 0; i < comps.size(); ++i) {
    if (comps[i]->isActiveAndEnabled()) comps[i]->OnPostRender();
  }
  if (g_device) g_device->DrawOverlay(scene);
}

}  // namespace rr
