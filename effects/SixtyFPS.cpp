/*
 * Sets the application's target frame rate once at start, if there is one.
 */
#include "effects/SixtyFPS.h"

#include "engine/core/Application.h"
#include "engine/core/Scene.h"

namespace rr {

void SixtyFPS::Start() {
  if (Application* app = scene().services.app) app->targetFrameRate = 60;
}

}  // namespace rr
