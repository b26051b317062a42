/*
 * Keeps the resources that drawing shares between frames and passes blits on to the device. Render
 * targets cycle through a pool: GetTemporary marks one as taken, ReleaseTemporary makes it
 * available again, and CollectUnused drops those left idle too long. The pool owns the targets
 * throughout, so callers hold borrowed pointers. Idle time is measured in ticks, which advance
 * only in CollectUnused.
 */
#include "engine/render/RenderContext.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/render/Graphics.h"

namespace rr {

// The white texture goes in first and so gets id 0. Ids are positions in the list, which only
// grows, so they stay valid.
RenderContext::RenderContext() {
  auto white = std::make_unique<Texture>();
  white->width = white->height = 1;
  white->pixels = {255, 255, 255, 255};
  textures_.push_back(std::move(white));
}

RenderContext::~RenderContext() = default;

int RenderContext::RegisterTexture(std::unique_ptr<Texture> texture) {
  textures_.push_back(std::move(texture));
  return static_cast<int>(textures_.size()) - 1;
}

Texture* RenderContext::GetTexture(int id) const {
  if (id < 0 || static_cast<size_t>(id) >= textures_.size()) return nullptr;
  return textures_[static_cast<size_t>(id)].get();
}

// ---- render target pool ----

void RenderContext::FreePooled(size_t i) {
  // The device's side has to be released while the RenderTexture still exists, since erasing it
  // destroys the object holding the device handles.
  if (device) device->ReleaseRenderTexture(*pool_[i]);
  pool_.erase(pool_.begin() + static_cast<std::ptrdiff_t>(i));
}

RenderTexture* RenderContext::GetTemporary(int width, int height, int depthBits) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  for (auto& t : pool_) {
    // Size and depth must match exactly; a larger free target is not handed out instead.
    if (!t->inUse_ && t->width == width && t->height == height && t->depth == depthBits) {
      t->inUse_ = true;
      t->lastUsed_ = tick_;
      // The previous user may have changed the filter. The pixels are not cleared here, so a
      // reused target can hold an old picture.
      t->filterMode = FilterMode::Point;
      return t.get();
    }
  }
  pool_.push_back(std::make_unique<RenderTexture>(width, height, depthBits));
  ++created_;
  // The pointer survives later growth of the pool, because the vector moves the owning pointers
  // and not the targets.
  RenderTexture* t = pool_.back().get();
  t->inUse_ = true;
  t->lastUsed_ = tick_;
  return t;
}

void RenderContext::ReleaseTemporary(RenderTexture* rt) {
  if (!rt) return;
  rt->inUse_ = false;
  rt->lastUsed_ = tick_;
}

void RenderContext::CollectUnused(int frames) {
  ++tick_;
  // Backwards, because erasing shifts the later entries. With frames = 120, a target last used at
  // tick 10 survives tick 130 and goes at 131.
  for (size_t i = pool_.size(); i-- > 0;) {
    const RenderTexture& t = *pool_[i];
    if (!t.inUse_ && tick_ - t.lastUsed_ > frames) FreePooled(i);
  }
}

void RenderContext::ClearPool() {
  for (size_t i = pool_.size(); i-- > 0;) {
    if (!pool_[i]->inUse_) FreePooled(i);
  }
}

// ---- shader globals ----

void RenderContext::SetGlobalFloat(std::string_view name, float value) {
  for (auto& [n, v] : globals_) {
    if (n == name) {
      v = value;
      return;
    }
  }
  globals_.emplace_back(std::string(name), value);
}

float RenderContext::GetGlobalFloat(std::string_view name) const {
  for (const auto& [n, v] : globals_) {
    if (n == name) return v;
  }
  return 0;
}

// ---- atlases ----

const Atlas& RenderContext::SharedAtlas(const std::string& dir) {
  auto it = atlases_.find(dir);
  if (it != atlases_.end()) return *it->second;
  std::string error;
  std::unique_ptr<Atlas> a = Atlas::Load(*this, dir, error);
  if (!a) {
    Log::Warning(Str("sprite sheet: ", error, "; drawing without sprites"));
    // The empty atlas is stored under the folder too, so a failed load is neither retried nor
    // logged again.
    a = std::make_unique<Atlas>();
  }
  return *atlases_.emplace(dir, std::move(a)).first->second;
}

// ---- blits ----

void RenderContext::Blit(RenderTexture* src, RenderTexture* dst, const Material* material, glm::vec2 scale,
                         glm::vec2 offset) {
  // A null src is dropped here, while a null dst goes through, as it means the screen.
  if (device && src) device->Blit(src, dst, material, scale, offset);
}

void RenderContext::BlitToRect(RenderTexture* src, glm::ivec4 rect, glm::vec4 clear) {
  if (device && src) device->BlitToRect(src, rect, clear);
}

}  // namespace rr
