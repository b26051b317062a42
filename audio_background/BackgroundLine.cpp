#include "audio_background/BackgroundLine.h"

#include <cstdint>

#include "audio_background/BackgroundGenerator.h"
#include "engine/core/Application.h"
#include "engine/core/Bits.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/LineRenderer.h"
#include "game/RunState.h"

namespace rr {

// The renderer is taken at creation so that the generator can colour the line
// right after cloning it, before its first frame.
void BackgroundLine::Awake() { lr = gameObject().GetComponent<LineRenderer>(); }

void BackgroundLine::Start() {
  GameObject* parent = gameObject().parent();
  bg = parent ? parent->GetComponent<BackgroundGenerator>() : nullptr;
  if (!lr) lr = gameObject().GetComponent<LineRenderer>();
  if (!bg) {
    Log::Warning("BackgroundLine: not a child of a BackgroundGenerator; removing it");
    scene().Destroy(&gameObject());
    return;
  }
  const Camera* cam = scene().mainCamera;
  const float camY = cam ? cam->transform().position().y : 0.0f;
  const float h = transform().position().y;
  Shape((h - camY - 9.0f * BackgroundGenerator::ComboSpeed()) / 100.0f, h);
}

void BackgroundLine::Update() {
  if (!bg) return;
  const Camera* cam = scene().mainCamera;
  const float camY = cam ? cam->transform().position().y : 0.0f;
  const float halfHeight = bg->FrameViewHalfHeight();
  const RunState& run = RunState::Current();
  const float s = 2.0f * run.comboSpeed + 2.5f;
  glm::vec3 p = transform().position();
  const float h = p.y;

  Shape((h - camY - 3.0f * (s - 1.5f)) / 100.0f, h);
  if (lr) lr->widthMultiplier = 2.5f - 0.1f * (s - 1.5f);

  p.y = h - s * run.tutorialSpeed * scene().time.deltaTime;
  Place(transform(), p);

  if (points[kMiddle].y < camY - halfHeight - 2.0f) scene().Destroy(&gameObject());
}

namespace {
// Finite, and no negative zero.
bool Plain(float v) {
  const uint32_t bits = BitCast<uint32_t>(v);
  return bits != 0x80000000u && (bits & 0x7f800000u) != 0x7f800000u;
}
}  // namespace

// SetPosition without working the parent's pose out again for every line. Under a
// parent that neither turns nor scales (the generator's), turning back by its
// rotation and dividing by its scale change a finite value without negative zeros
// not at all: the local position is then the world one less the parent's.
void BackgroundLine::Place(Transform& t, glm::vec3 world) {
  if (const GameObject* parent = t.gameObject() ? t.gameObject()->parent() : nullptr) {
    const Transform& pt = parent->transform();
    const glm::quat r = pt.rotation();
    const glm::vec3 scale = pt.lossyScale();
    const glm::vec3 local = world - pt.position();
    if (r.w == 1.0f && r.x == 0.0f && r.y == 0.0f && r.z == 0.0f && scale == glm::vec3(1.0f) && Plain(local.x) &&
        Plain(local.y) && Plain(local.z)) {
      t.SetLocalPosition(local);
      return;
    }
  }
  t.SetPosition(world);
}

glm::vec3 BackgroundLine::Point(size_t i, float k, float h) const {
  return glm::vec3(bg->x[i], k * bg->x2[i] + bg->audio[i] + h, 0.0f);
}

void BackgroundLine::Shape(float k, float h) {
  // Unseen, the line only needs its middle, which tells when it has sunk out of view.
  const Application* app = scene().services.app;
  if (app && !app->drawn) {
    points[kMiddle] = Point(kMiddle, k, h);
    return;
  }
  for (size_t i = 0; i < points.size(); ++i) points[i] = Point(i, k, h);
  if (!lr) return;
  if (lr->positions.capacity() < points.size() && bg) bg->LendPoints(lr->positions);
  lr->SetPositions(points);
}

void BackgroundLine::OnDestroy() {
  if (bg && lr) bg->KeepPoints(lr->positions);
}

void BackgroundLine::SetColor(glm::vec4 c) {
  if (!lr) return;
  lr->startColor = c;
  lr->endColor = c;
  lr->material.color = c;
}

void BackgroundLine::SetLayer(int l) {
  if (lr) lr->sortingOrder = l;
}

}  // namespace rr
