/*
 * Turns a cell code into a ladder template and clones it above the camera under the generator's
 * object, returning the Ladder or null for the caller to handle.
 */
#include "ladders/LadderKinds.h"

#include "camera/CameraScroller.h"
#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"

namespace rr {

const TemplateRef& LadderKinds::TemplateFor(int code) const {
  switch (code) {
    case LadderGenerator::SLOW: return slowLad;
    case LadderGenerator::MEDIUM: return medLad;
    case LadderGenerator::FAST: return fastLad;
    case LadderGenerator::SLIDE_UP: return slideUpLad;
    case LadderGenerator::SNAKE: return snake;
    case LadderGenerator::REVERSE: return revLad;
    default: return followLad;
  }
}

Ladder* LadderKinds::SpawnAtTop(Component& generator, const char* who, int col, int code) const {
  Scene& scene = generator.scene();
  const Camera* cam = scene.mainCamera;
  float maxY = cam ? cam->transform().position().y : 0.0f;
  if (cam) {
    if (const auto* cs = cam->gameObject().GetComponent<CameraScroller>()) maxY = cs->maxY;
  }
  // Without a camera, maxY stays 0 and half is 5, so the ladder enters at y = 0 + 3 * 5 = 15.
  const float half = cam ? cam->orthographicSize : 5.0f;
  const glm::vec3 pos(LadderGenerator::ColumnX(col), maxY + 3 * half, -1.0f);
  GameObject* o = scene.Clone(TemplateFor(code), pos, glm::quat(1, 0, 0, 0), &generator.gameObject());
  Ladder* l = o ? o->GetComponent<Ladder>() : nullptr;
  // A clone that carries no Ladder is destroyed here, so a null result leaves no stray child under
  // the generator.
  if (o && !l) {
    Log::Error(Str(who, ": template for cell ", code, " has no ladder"));
    scene.Destroy(o);
  }
  if (l) l->code = code;
  return l;
}

}  // namespace rr
