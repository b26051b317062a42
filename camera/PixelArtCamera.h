#pragma once
// Draws the game at a low design resolution and scales it up to the screen so
// the pixel art stays crisp. Sits on the main camera: picks an internal
// resolution near `pixels` with the screen's shape, sets the orthographic size
// so one world unit covers `pixelsPerUnit` internal pixels, renders each frame
// into a pooled texture of that size and then draws it onto the screen (smooth,
// through `upscaleMaterial`, or by an integer nearest-pixel upscale).
#include <memory>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"

namespace rr {

class Camera;
class Canvas;
class Material;
class RenderTexture;

class PixelArtCamera : public Component {
 public:
  glm::ivec2 screenResolution{0, 0};    // screen size at the last set-up
  glm::ivec2 internalResolution{0, 0};  // the low-resolution target
  glm::ivec2 upscaledResolution{0, 0};  // intermediate of the integer method, last frame
  bool smooth = false;                  // bilinear straight to the screen
  bool forceSquarePixels = false;       // stretch the final image so internal pixels come out square
  glm::ivec2 pixels{90, 160};           // design resolution
  float pixelsPerUnit = 100;
  bool requireStencilBuffer = false;    // 32-bit depth and stencil instead of 16-bit depth
  bool useUpscaleShader = false;        // draw through upscaleMaterial
  std::shared_ptr<Material> upscaleMaterial;
  RenderTexture* rt = nullptr;          // this frame's low-resolution target
  float targetAspectRatio = 0;
  float currentAspectRatio = 0;
  glm::vec2 finalBlitStretch{1, 1};     // texture-coordinate scale of the final image
  Ref<Camera> mainCamera;               // the main camera when not set
  Ref<Canvas> mainCanvas;               // the canvas of the object "Canvas" when not set
  // Whole pixels: the image is drawn at the largest whole multiple of the
  // internal resolution that fits, centred, and the rest of the screen stays
  // black. The internal width grows to fill the screen's width at that
  // multiple; the internal height (the view, which the game plays on) follows
  // the rule above. Off: the three methods above, which may scale by fractions.
  bool letterbox = false;
  int pixelScale = 1;                   // letterbox: screen pixels per internal pixel
  // Letterbox on a landscape screen: the image fills the window's height as
  // well, so the background shows above and below the view instead of black
  // bands. The view the game plays in keeps its height (viewHeight internal
  // pixels, centred in internalResolution.y); only drawing sees the extra rows.
  int viewHeight = 0;
  // Letterbox: a short shake of the whole image (a death), in whole internal
  // pixels, for this many more seconds of real time; it dies away linearly.
  float shakeTime = 0;
  float shakeDuration = 0.3f;
  int shakePixels = 3;
  void Shake() { shakeTime = shakeDuration; }
  // A hit-stop: the picture of the coming frame stays on screen for this many
  // seconds of real time while the world goes on underneath (drawing only).
  void Hold(float seconds) { holdTime = seconds; }
  float holdTime = 0;
  glm::ivec4 screenRect{0, 0, 0, 0};    // letterbox: where the image lies (x, y from bottom-left, w, h)

  // Recomputes the resolutions, the orthographic size, the canvas and "PIXELS_PER_UNIT".
  void SetupRenderTexture();
  // Editor-time set-up (the editor calls it when the component is added or reset;
  // play never does): finds camera and canvas and makes the upscale material.
  void Reset();

  void Start() override;
  void OnPreRender() override;
  void OnPostRender() override;
  void OnDestroy() override;

 private:
  glm::ivec2 ScreenSize() const;
  RenderTexture* held_ = nullptr;  // the frame a hold shows
  float playedHalfHeight_ = 0;  // the orthographic size outside the draw
};

}  // namespace rr
