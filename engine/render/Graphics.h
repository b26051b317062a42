#pragma once
// The bridge between scene-side rendering data and a graphics device. Without a
// device (headless runs, unit tests) every draw is a no-op, and the camera
// notifications still run in order. The device lives in the render context
// (engine/render/RenderContext.h).
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"

namespace rr {

class Scene;
class Camera;

class GraphicsDevice {
 public:
  virtual ~GraphicsDevice() = default;
  // Clears the target to the camera's background and draws what the camera sees
  // (world sprites, lines and text, then canvases rendered through this camera).
  // A null target is the screen.
  virtual void DrawCamera(Scene& scene, Camera& camera, RenderTexture* target) = 0;
  // Canvases drawn straight over the screen, after every camera.
  virtual void DrawOverlay(Scene& /*scene*/) {}
  // Draws src over the whole of dst (null: the screen) through the material
  // (null: a plain copy), sampling src at uv × scale + offset.
  virtual void Blit(RenderTexture* src, RenderTexture* dst, const Material* material, glm::vec2 scale,
                    glm::vec2 offset) = 0;
  // Clears the screen to `clear` and copies src, nearest-pixel, into the screen
  // rectangle (x, y from the bottom-left, width, height).
  virtual void BlitToRect(RenderTexture* src, glm::ivec4 rect, glm::vec4 clear) {
    (void)rect, (void)clear;
    Blit(src, nullptr, nullptr, glm::vec2(1), glm::vec2(0));
  }
  virtual void ReleaseRenderTexture(RenderTexture& /*rt*/) {}
  // The size of the screen's drawable in pixels.
  virtual glm::ivec2 ScreenSize() const = 0;
  // RGBA8 pixels of src (null: the screen), bottom row first. False on failure.
  virtual bool ReadPixels(RenderTexture* src, std::vector<uint8_t>& rgba, int& width, int& height) = 0;
};

class Graphics {
 public:
  // One frame of the main camera: OnPreRender on the camera object's components,
  // the draw (through the OnRenderImage chain of components that handle it),
  // OnPostRender, then the overlay canvases. Draws through the scene's render
  // context's device; without one only the notifications run.
  static void RenderFrame(Scene& scene);
};

}  // namespace rr
