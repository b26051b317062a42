#include "camera/PixelArtCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"

namespace rr {
namespace {

// Nearest integer, an exact half going to the even neighbour (the default IEEE rounding).
int Nearest(float v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

glm::ivec2 PixelArtCamera::ScreenSize() const {
  if (const Application* app = scene().services.app) return {app->screenWidth, app->screenHeight};
  if (const Camera* cam = mainCamera.Get()) return {cam->pixelWidth, cam->pixelHeight};
  return {0, 0};
}

void PixelArtCamera::Start() { SetupRenderTexture(); }

void PixelArtCamera::SetupRenderTexture() {
  if (!mainCamera) mainCamera = scene().mainCamera;
  if (!mainCanvas) {
    if (GameObject* o = scene().Find("Canvas")) mainCanvas = o->GetComponent<Canvas>();
  }
  if (pixels.x == 0 || pixels.y == 0) return;

  const glm::ivec2 screen = ScreenSize();
  screenResolution = screen;
  const float sw = static_cast<float>(screen.x), sh = static_cast<float>(screen.y);
  targetAspectRatio = static_cast<float>(pixels.x) / static_cast<float>(pixels.y);
  currentAspectRatio = sw / sh;

  internalResolution = pixels;
  const bool wider = currentAspectRatio > targetAspectRatio;
  const bool differ = currentAspectRatio != targetAspectRatio;
  if (differ) {
    if (wider)
      internalResolution.x = Nearest(currentAspectRatio * static_cast<float>(pixels.y));
    else
      internalResolution.y = Nearest(static_cast<float>(pixels.x) / currentAspectRatio);
  }
  if (letterbox) {
    pixelScale = std::max(1, std::min(screen.x / pixels.x, screen.y / pixels.y));
    internalResolution.x = std::max(internalResolution.x, screen.x / pixelScale);
    internalResolution.y = std::max(1, std::min(internalResolution.y, std::max(pixels.y, screen.y / pixelScale)));
    // Even sizes put the canvas centre, which the UI is laid out from, on a pixel corner.
    internalResolution = glm::max(glm::ivec2(2), internalResolution / 2 * 2);
    viewHeight = internalResolution.y;
    if (screen.x > screen.y) {
      // Rounded up: a last part-pixel at the edges is cut off rather than left black.
      const glm::ivec2 fill = (screen + 2 * pixelScale - 1) / (2 * pixelScale) * 2;
      internalResolution = glm::max(internalResolution, fill);
    }
    const glm::ivec2 drawn = internalResolution * pixelScale;
    screenRect = {(screen.x - drawn.x) / 2, (screen.y - drawn.y) / 2, drawn.x, drawn.y};
  } else {
    viewHeight = internalResolution.y;
  }
  const float iw = static_cast<float>(internalResolution.x), ih = static_cast<float>(internalResolution.y);

  finalBlitStretch = {1, 1};
  if (forceSquarePixels && differ && !letterbox) {
    const float internalAspect = iw / ih;
    if (wider)
      finalBlitStretch.x = currentAspectRatio / internalAspect;
    else
      finalBlitStretch.y = internalAspect / currentAspectRatio;
  }

  if (Canvas* canvas = mainCanvas.Get()) {
    canvas->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = mainCamera;
    if (CanvasScaler* scaler = canvas->gameObject().GetComponent<CanvasScaler>()) {
      scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
      scaler->screenMatchMode = CanvasScaler::ScreenMatchMode::Expand;
      scaler->referencePixelsPerUnit = pixelsPerUnit;
      // Letterboxed, the drawn image stands in for the screen: pixelScale on both axes.
      const float ws = letterbox ? static_cast<float>(pixelScale) : sw / iw;
      const float hs = letterbox ? static_cast<float>(pixelScale) : sh / ih;
      scaler->referenceResolution = {ws * static_cast<float>(pixels.x) / hs, static_cast<float>(pixels.y)};
    } else {
      Log::Warning("PixelArtCamera: the canvas has no scaler");
    }
  }

  playedHalfHeight_ = static_cast<float>(viewHeight) * 0.5f / pixelsPerUnit;
  if (Camera* cam = mainCamera.Get()) cam->orthographicSize = playedHalfHeight_;
  if (RenderContext* render = scene().services.render) render->SetGlobalFloat("PIXELS_PER_UNIT", pixelsPerUnit);
  Log::Debug(Str("pixel-art camera: screen ", screen.x, "x", screen.y, ", internal ", internalResolution.x, "x",
                 internalResolution.y));
}

void PixelArtCamera::Reset() {
  mainCamera = scene().mainCamera;
  if (GameObject* o = scene().Find("Canvas")) mainCanvas = o->GetComponent<Canvas>();
  if (Shader* s = Shader::Find("Hidden/BilinearSharp")) {
    upscaleMaterial = std::make_shared<Material>(s);
    const glm::ivec2 screen = ScreenSize();
    upscaleMaterial->SetVector("_DestinationResolution",
                               glm::vec4(static_cast<float>(screen.x), static_cast<float>(screen.y), 0, 0));
    useUpscaleShader = true;
  }
}

void PixelArtCamera::OnDestroy() {
  if (held_) scene().services.render->ReleaseTemporary(held_);  // held_ came from it
  held_ = nullptr;
}

void PixelArtCamera::OnPreRender() {
  const glm::ivec2 screen = ScreenSize();
  // Letterboxed, the whole multiple depends on the size too, not on the shape alone.
  if (screen.y != 0 && (static_cast<float>(screen.x) / static_cast<float>(screen.y) != currentAspectRatio ||
                        (letterbox && screen != screenResolution)))
    SetupRenderTexture();
  // A zero design size leaves no internal resolution: the camera draws straight to the screen.
  RenderContext* render = scene().services.render;
  if (internalResolution.x <= 0 || internalResolution.y <= 0 || !render) return;
  // The stencil request picks the depth format up front: pooled textures never change format.
  rt = render->GetTemporary(internalResolution.x, internalResolution.y, requireStencilBuffer ? 32 : 16);
  rt->filterMode = (!letterbox && (smooth || useUpscaleShader)) ? FilterMode::Bilinear : FilterMode::Point;
  if (Camera* cam = mainCamera.Get()) {
    cam->targetTexture = rt;
    // The draw covers the whole target; the game reads the played view again after it.
    cam->orthographicSize = static_cast<float>(internalResolution.y) * 0.5f / pixelsPerUnit;
  }
}

void PixelArtCamera::OnPostRender() {
  if (!rt) return;
  RenderContext& render = *scene().services.render;  // rt came from it
  Camera* cam = mainCamera.Get();
  if (!cam) {
    render.ReleaseTemporary(rt);
    rt = nullptr;
    return;
  }
  cam->targetTexture = nullptr;
  cam->orthographicSize = playedHalfHeight_;
  // A hold keeps its first frame and shows it instead of the new ones until it runs out.
  if (holdTime > 0 && !held_) {
    held_ = rt;
    rt = nullptr;
  }
  RenderTexture* fresh = rt;
  if (held_) {
    holdTime -= scene().time.unscaledDeltaTime;
    rt = held_;
  }
  const glm::ivec2 screen = ScreenSize();
  const glm::vec2 offset = (glm::vec2(1) - finalBlitStretch) * 0.5f;
  if (letterbox) {
    glm::ivec4 rect = screenRect;
    if (shakeTime > 0 && shakeDuration > 0) {
      // A fixed zig-zag, not random: the same death shakes the same way.
      static constexpr int kPattern[8][2] = {{1, 0}, {-1, 1}, {0, -1}, {1, 1}, {-1, 0}, {0, 1}, {1, -1}, {-1, -1}};
      const int step = static_cast<int>(scene().time.frameCount % 8);
      const int a = static_cast<int>(std::ceil(static_cast<float>(shakePixels) * shakeTime / shakeDuration));
      rect.x += kPattern[step][0] * a * pixelScale;
      rect.y += kPattern[step][1] * a * pixelScale;
      shakeTime -= scene().time.unscaledDeltaTime;
    }
    // A filled window shows the sky, not black, where a shake uncovers its edge.
    render.BlitToRect(rt, rect, screen.x > screen.y ? cam->backgroundColor : glm::vec4(0, 0, 0, 1));
  } else if (smooth) {
    render.Blit(rt, nullptr, finalBlitStretch, offset);
  } else if (useUpscaleShader && upscaleMaterial) {
    upscaleMaterial->SetVector("_DestinationResolution",
                               glm::vec4(static_cast<float>(screen.x), static_cast<float>(screen.y), 0, 0));
    render.Blit(rt, nullptr, upscaleMaterial.get());
  } else {
    const int k = static_cast<int>(std::ceil(static_cast<float>(screen.x) / static_cast<float>(rt->width)));
    upscaledResolution = {k * rt->width, k * rt->height};
    RenderTexture* up = render.GetTemporary(upscaledResolution.x, upscaledResolution.y, 0);
    // Bilinear on the way down to the screen: an exact fit stays sharp, a
    // larger intermediate shrinks evenly instead of dropping pixel rows.
    up->filterMode = FilterMode::Bilinear;
    render.Blit(rt, up);
    render.Blit(up, nullptr, finalBlitStretch, offset);
    render.ReleaseTemporary(up);
  }
  if (fresh) render.ReleaseTemporary(fresh);
  if (held_ && holdTime <= 0) {
    render.ReleaseTemporary(held_);
    held_ = nullptr;
  }
  rt = nullptr;
}

}  // namespace rr
