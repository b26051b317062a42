#pragma once
// The OpenGL device: sprites, lines and text in batches, render targets, blits
// and read-back. Uses only the OpenGL ES 3.0 subset so the same code runs on a
// desktop GL 3.3 core context, phones and WebGL 2. Needs a current context.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/DrawList.h"
#include "engine/render/Graphics.h"

namespace rr {

class Canvas;
class RenderContext;
struct Font;
class Mesh;

class GlDevice : public GraphicsDevice {
 public:
  GlDevice();
  ~GlDevice() override;
  GlDevice(const GlDevice&) = delete;
  GlDevice& operator=(const GlDevice&) = delete;

  // Builds the shaders and buffers; `gles` picks "#version 300 es" over
  // "#version 330 core". Draws the render context's textures and becomes its
  // device. False (logged) when a shader does not build.
  bool Init(bool gles, RenderContext& render);
  // Frees every GL object (pooled render textures included) while the GL
  // context lives, and leaves the render context without a device.
  void Shutdown();
  void SetScreenSize(int width, int height) { screen_ = {width, height}; }
  // The framebuffer drawn to as "the screen": 0 is the window's; an off-screen
  // platform gives its own.
  void SetScreenFramebuffer(uint32_t framebuffer);
  void SetFont(const Font* font);

  // Per-frame figures, reset by BeginFrame.
  struct Stats {
    int drawCalls = 0;
    int quads = 0;
    int blits = 0;
  };
  void BeginFrame();
  // Clears the screen right after a buffer swap. The first touch of the new back
  // buffer is where a driver asks the window system for it, which is waiting on
  // the display, not drawing: done here, a frame's drawing does not pay for it.
  void ClearScreen();
  const Stats& stats() const { return stats_; }

  void DrawCamera(Scene& scene, Camera& camera, RenderTexture* target) override;
  void DrawOverlay(Scene& scene) override;
  // One canvas straight over the screen, outside any scene's frame (the window's own overlays).
  void DrawScreenCanvas(const Canvas& canvas);
  void BlitToRect(RenderTexture* src, glm::ivec4 rect, glm::vec4 clear) override;
  void Blit(RenderTexture* src, RenderTexture* dst, const Material* material, glm::vec2 scale,
            glm::vec2 offset) override;
  void ReleaseRenderTexture(RenderTexture& rt) override;
  glm::ivec2 ScreenSize() const override { return screen_; }
  bool ReadPixels(RenderTexture* src, std::vector<uint8_t>& rgba, int& width, int& height) override;

  // Runs the mesh shader's vertex stage over the mesh with these skin matrices
  // and object matrix and reads back the world positions it computes (transform
  // feedback), so tests can hold the GPU's skinning against the CPU's. False on failure.
  bool SkinnedPositions(const Mesh& mesh, const std::vector<glm::mat4>& skin, const glm::mat4& model,
                        std::vector<glm::vec3>& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  glm::ivec2 screen_{0, 0};
  Stats stats_;
};

}  // namespace rr
