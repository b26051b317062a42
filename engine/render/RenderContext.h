#pragma once
// Everything drawing keeps between frames: the graphics device (none in headless
// runs and most tests), the textures sprites refer to by id, the pool of
// temporary render targets, the values every shader sees, and the sprite sheets
// loaded by folder. The platform owns one and hands it to the scene through its
// services (Services::render), so two scenes, or two tests, never share any.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/Atlas.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"

namespace rr {

class GraphicsDevice;

class RenderContext {
 public:
  RenderContext();  // with the 1 x 1 white texture as Texture::kWhite
  ~RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  // Draws the frames; null draws nothing and the camera notifications still run.
  GraphicsDevice* device = nullptr;

  // Textures by id, as Sprite::texture names them.
  int RegisterTexture(std::unique_ptr<Texture> texture);
  Texture* GetTexture(int id) const;  // null for an unknown id
  int textureCount() const { return static_cast<int>(textures_.size()); }

  // Temporary render targets, reused across frames: once a scene is warm,
  // GetTemporary finds a free one of the size asked for and creates nothing.
  RenderTexture* GetTemporary(int width, int height, int depthBits = 0);
  void ReleaseTemporary(RenderTexture* rt);  // null is ignored
  // Frees pooled targets that nobody has taken for `frames` calls (one call a frame).
  void CollectUnused(int frames = 120);
  // Frees every pooled target not in use (shutdown, device change).
  void ClearPool();
  int createdCount() const { return created_; }  // ever created: flat once warm
  int pooledCount() const { return static_cast<int>(pool_.size()); }

  // Values every shader sees, e.g. "PIXELS_PER_UNIT"; 0 when never set.
  void SetGlobalFloat(std::string_view name, float value);
  float GetGlobalFloat(std::string_view name) const;

  // One atlas per folder; a missing or broken one is logged once and comes back
  // empty (every sprite invalid, nothing drawn).
  const Atlas& SharedAtlas(const std::string& dir);

  // Through the device; nothing without one (see GraphicsDevice).
  void Blit(RenderTexture* src, RenderTexture* dst, const Material* material = nullptr,
            glm::vec2 scale = glm::vec2(1), glm::vec2 offset = glm::vec2(0));
  void Blit(RenderTexture* src, RenderTexture* dst, glm::vec2 scale, glm::vec2 offset) {
    Blit(src, dst, nullptr, scale, offset);
  }
  void BlitToRect(RenderTexture* src, glm::ivec4 rect, glm::vec4 clear = glm::vec4(0, 0, 0, 1));

 private:
  void FreePooled(size_t i);

  std::vector<std::unique_ptr<Texture>> textures_;
  std::vector<std::unique_ptr<RenderTexture>> pool_;
  long long tick_ = 0;
  int created_ = 0;
  std::vector<std::pair<std::string, float>> globals_;
  std::map<std::string, std::unique_ptr<Atlas>, std::less<>> atlases_;
};

}  // namespace rr
