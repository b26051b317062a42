/*
 * Feeds a column of sinking curves: it clones lines upward from the bottom of the view and
 * prepares the numbers each line builds its points from. Spread fills x and x2 from the picture's
 * width, and Update fills audio from the spectrum's smoothed means; the lines read all three
 * arrays through their parent. The lines move themselves, and the newest one's height, read back
 * into topY, decides when Update clones another.
 */
#include "audio_background/BackgroundGenerator.h"

#include <algorithm>

#include "audio_background/AudioSpectrum.h"
#include "audio_background/BackgroundLine.h"
#include "camera/PixelArtCamera.h"
#include "engine/core/Application.h"
#include "engine/core/Bits.h"
#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/Color.h"
#include "engine/render/LineRenderer.h"
#include "game/RunState.h"

namespace rr {
namespace {

constexpr int kStackSize = 8;
constexpr int kBands = 4;  // the profile uses the four lowest bands

// Smoothstep from a to b: the slope is zero at both ends, so neighbouring band spans meet without
// a corner. At t = 0.25 it has covered about 0.16 of the way.
float Ease(float a, float b, float t) { return a + (b - a) * (3.0f * t * t - 2.0f * t * t * t); }

}  // namespace

float BackgroundGenerator::ComboSpeed() { return RunState::Current().comboSpeed; }

float BackgroundGenerator::TutorialSpeed() {
  return RunState::Current().tutorialSpeed;
}

float BackgroundGenerator::CameraY() const {
  const Camera* cam = scene().mainCamera;
  return cam ? cam->transform().position().y : 0.0f;
}

const PixelArtCamera* BackgroundGenerator::PixelCamera(const Camera& cam) const {
  const PixelArtCamera* pac = pixelCamera_.Get();
  if (pac && !pac->destroyPending() && &pac->gameObject() == &cam.gameObject()) return pac;
  PixelArtCamera* found = cam.gameObject().GetComponent<PixelArtCamera>();
  // A null result is stored too, so a camera without the component is searched again on each call.
  pixelCamera_ = found;
  return found;
}

float BackgroundGenerator::ViewHalfHeight() const {
  const Camera* cam = scene().mainCamera;
  if (!cam) return 0.0f;
  // A landscape picture shows more rows than the view the game plays in.
  if (const auto* pac = PixelCamera(*cam); pac && pac->internalResolution.y > 0)
    return std::max(cam->orthographicSize, static_cast<float>(pac->internalResolution.y) * 0.5f / pac->pixelsPerUnit);
  return cam->orthographicSize;
}

float BackgroundGenerator::FrameViewHalfHeight() const {
  const Camera* cam = scene().mainCamera;
  const int frame = scene().time.frameCount;
  // Comparing the size as bits lets even a NaN size match itself and keep the cached value.
  const uint32_t size = cam ? BitCast<uint32_t>(cam->orthographicSize) : 0;
  if (frame != halfFrame_ || cam != halfCamera_ || size != halfSize_) {
    half_ = ViewHalfHeight();
    halfFrame_ = frame;
    halfCamera_ = cam;
    halfSize_ = size;
  }
  return half_;
}

void BackgroundGenerator::KeepPoints(std::vector<glm::vec3>& points) {
  // A list without storage would waste a slot; when all slots are taken the caller keeps its list.
  if (points.capacity() == 0 || spares_ == spare_.size()) return;
  points.clear();
  spare_[spares_++].swap(points);
}

void BackgroundGenerator::LendPoints(std::vector<glm::vec3>& points) {
  if (spares_ > 0) points.swap(spare_[--spares_]);
}

float BackgroundGenerator::DrawnWidth() const {
  const Camera* cam = scene().mainCamera;
  if (!cam) return 0.0f;
  if (const auto* pac = PixelCamera(*cam); pac && pac->internalResolution.x > 0)
    return static_cast<float>(pac->internalResolution.x) / pac->pixelsPerUnit;
  const Application* app = scene().services.app;
  if (!app || app->screenHeight <= 0) return 0.0f;
  return 2.0f * cam->orthographicSize * static_cast<float>(app->screenWidth) / static_cast<float>(app->screenHeight);
}

void BackgroundGenerator::Spread(float drawnWidth) {
  // 14 units, or past both edges of a wider picture. The bowl keeps the shape
  // it has over 14 units, stretched: wide windows get the same curves, wider.
  const float w = std::max(14.0f, drawnWidth + 2.0f);
  for (int i = 0; i < POINTS; ++i) {
    const float xi = 14.0f * static_cast<float>(i) / 47.0f - 14.0f / 2.0f;
    // The x positions stretch with w while x2 keeps the 14-unit bowl: a drawn width of 20 gives w
    // = 22 and x from -11 to 11, yet x2 is still 49 at both ends.
    x[static_cast<size_t>(i)] = w * static_cast<float>(i) / 47.0f - w / 2.0f;
    x2[static_cast<size_t>(i)] = xi * xi;
  }
  spreadFor_ = drawnWidth;
}

void BackgroundGenerator::Start() {
  // Lines shape themselves from x, x2 and audio, so these are filled before Reset clones any.
  Spread(DrawnWidth());
  audio.fill(0.0f);
  Reset();
}

void BackgroundGenerator::Reset() {
  // One space below the view's bottom edge, because SpawnNew adds a space first. With the camera
  // at 0, a half height of 5 and a space of 4, topY starts at -9 and the first line is placed at
  // -5.
  topY = CameraY() - ViewHalfHeight() - space;
  for (int i = 0; i < kStackSize; ++i) SpawnNew();
}

// On failure topY and top stay unchanged, so Update tries again next frame; both warnings share
// one flag, so a single message is logged.
void BackgroundGenerator::SpawnNew() {
  if (!bgl) {
    if (!warnedNoTemplate_) {
      warnedNoTemplate_ = true;
      Log::Warning("BackgroundGenerator: no line template; the background stays empty");
    }
    return;
  }
  // The clone must be this object's child: BackgroundLine finds its generator through its parent
  // and removes itself without one.
  GameObject* o = scene().Clone(bgl, glm::vec3(0, topY + space, 0), glm::quat(1, 0, 0, 0), &gameObject());
  BackgroundLine* line = o ? o->GetComponent<BackgroundLine>() : nullptr;
  if (!line) {
    if (o) scene().Destroy(o);
    if (!warnedNoTemplate_) {
      warnedNoTemplate_ = true;
      Log::Warning("BackgroundGenerator: the line template has no BackgroundLine");
    }
    return;
  }
  line->SetColor(HsvToRgb(hue1, 0.5f, 0.35f));
  top = line;
  topY = o->transform().position().y;
}

void BackgroundGenerator::Update() {
  if (const float w = DrawnWidth(); w != spreadFor_) Spread(w);
  const AudioSpectrum* spectrum = AudioSpectrum::instance;
  std::array<float, kBands> m{};
  if (spectrum) {
    const std::vector<float>& means = spectrum->MeanLevels();
    for (size_t b = 0; b < m.size() && b < means.size(); ++b) m[b] = means[b];
  }
  // Faster play flattens the profile: the factor is 200 at combo speed 0 and 100 at 1.
  const float bulge = 200.0f / (ComboSpeed() + 1.0f);
  for (int i = 0; i < kBands - 1; ++i) {
    for (int j = 0; j < 8; ++j) {
      audio[static_cast<size_t>(8 * i + j)] =
          bulge * Ease(m[static_cast<size_t>(i)], m[static_cast<size_t>(i + 1)], static_cast<float>(j) / 8.0f);
    }
  }
  // Mirrors the left half, so point 24 copies 23 and point 47 copies 0: the lowest band shapes
  // both edges and the fourth the middle.
  for (int k = 0; k < POINTS / 2; ++k) audio[static_cast<size_t>(POINTS / 2 + k)] = audio[static_cast<size_t>(23 - k)];

  // A top line that has gone (sunk out of a jumped view) leaves topY where it was,
  // so the stack rebuilds upward one line per frame.
  float width = 0.0f;
  if (BackgroundLine* t = top.Get()) {
    topY = t->transform().position().y;
    if (t->lr) width = t->lr->widthMultiplier;
  }
  // Counting the line's width as well as one space gets the next line cloned while the top one is
  // still well above the view.
  if (topY < CameraY() + FrameViewHalfHeight() + space + width) SpawnNew();
}

}  // namespace rr
