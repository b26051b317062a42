/*
 * Draws one frame of the scene's main camera: notifications before, the camera's picture,
 * notifications after, then the overlay. When enabled components handle the rendered image, the
 * camera draws into a pooled target and the effects hand the picture along a chain to the camera's
 * own target. Without an enabled main camera just the overlay is drawn.
 */
#include "engine/render/Graphics.h"

#include <algorithm>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderContext.h"

namespace rr {

void Graphics::RenderFrame(Scene& scene) {
  RenderContext* render = scene.services.render;
  GraphicsDevice* device = render ? render->device : nullptr;
  Camera* cam = scene.mainCamera;
  if (!cam || !cam->isActiveAndEnabled()) {
    if (device) device->DrawOverlay(scene);
    return;
  }
  // Index loops: a notification may add components to the camera's object.
  const auto& comps = cam->gameObject().components();
  for (size_t i = 0; i < comps.size(); ++i) {
    if (comps[i]->isActiveAndEnabled()) comps[i]->OnPreRender();
  }

  // Read after the OnPreRender calls, so a component may still change the target or enable an
  // effect for this frame.
  RenderTexture* target = cam->targetTexture;
  static std::vector<Component*> effects;  // main thread only; kept to avoid a per-frame allocation
  effects.clear();
  for (size_t i = 0; i < comps.size(); ++i) {
    if (comps[i]->isActiveAndEnabled() && comps[i]->HandlesRenderImage()) effects.push_back(comps[i].get());
  }
  if (effects.empty() || !render) {
    if (device) device->DrawCamera(scene, *cam, target);
  } else {
    glm::ivec2 size = target ? glm::ivec2(target->width, target->height)
                             : (device ? device->ScreenSize() : glm::ivec2(cam->pixelWidth, cam->pixelHeight));
    RenderTexture* src = render->GetTemporary(size.x, size.y, 16);
    if (device) device->DrawCamera(scene, *cam, src);
    for (size_t i = 0; i < effects.size(); ++i) {
      const bool last = i + 1 == effects.size();
      // With two effects the camera fills A, the first effect turns A into B, and the second
      // writes B to the target. A source returns to the pool once read; the target itself is never
      // released.
      RenderTexture* dst = last ? target : render->GetTemporary(size.x, size.y, 0);
      effects[i]->OnRenderImage(src, dst);
      render->ReleaseTemporary(src);
      src = dst;
    }
  }

  for (size_t i = 0; i < comps.size(); ++i) {
    if (comps[i]->isActiveAndEnabled()) comps[i]->OnPostRender();
  }
  if (device) device->DrawOverlay(scene);
}

}  // namespace rr
