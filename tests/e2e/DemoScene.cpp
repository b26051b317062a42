/*
 * Fills a scene with moving ladders, coins, lines, particles and text, and returns how many
 * sprites, lines and texts it made. The builder only places objects and sets their fields; after
 * that Drift and Wave move things from their Update, using the scene's time. Ladder parts and
 * coins are children of a ladder root, so one Drift on the root carries them all. No random
 * numbers are used, so the same arguments give the same layout.
 */
#include "tests/e2e/DemoScene.h"

#include <cmath>
#include <vector>

#include "camera/PixelArtCamera.h"
#include "camera/SnapToGrid.h"
#include "engine/render/Atlas.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "engine/render/Color.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "engine/render/RenderContext.h"

namespace rr::demo {
namespace {

// Moves its object down and wraps it back above the view, like the ladders do.
class Drift : public Component {
 public:
  float speed = 1;
  float bottom = -10, top = 10;
  void Update() override {
    glm::vec3 p = transform().position();
    p.y -= speed * scene().time.deltaTime;
    // Adding the whole span, not jumping to top, keeps the overshoot: with bottom -14 and top 7, a
    // y of -14.1 becomes 6.9. Objects of equal speed and span therefore keep their spacing.
    if (p.y < bottom) p.y += top - bottom;
    transform().SetPosition(p);
  }
};

// Reshapes a background curve each frame, as the audio-reactive lines do.
class Wave : public Component {
 public:
  float phase = 0;
  LineRenderer* lr = nullptr;
  // Update uses lr without a check, so the object must have its LineRenderer by the time Start
  // runs.
  void Start() override { lr = gameObject().GetComponent<LineRenderer>(); }
  void Update() override {
    const float t = scene().time.time;
    const float y0 = transform().position().y;
    for (int i = 0; i < lr->positionCount(); ++i) {
      const float x = -7.0f + 14.0f * static_cast<float>(i) / 47.0f;
      lr->SetPosition(i, {x, y0 + 0.02f * x * x + 0.3f * std::sin(x + t * 2 + phase), 0});
    }
  }
};

}  // namespace

DemoCounts BuildBusyScene(Scene& scene, const std::string& assetsPath, int ladderRows, int particles) {
  const Atlas& atlas = scene.services.render->SharedAtlas(assetsPath + "/sprites");
  DemoCounts n;
  Scene::BuildScope build(scene);

  GameObject* camObj = scene.CreateObject("Main Camera");
  camObj->tag = "MainCamera";
  camObj->transform().SetPosition({0, 0, -10});
  auto* cam = camObj->AddComponent<Camera>();
  cam->backgroundColor = atlas.GetColor("background");
  auto* pac = camObj->AddComponent<PixelArtCamera>();
  // At 20 pixels per unit this is a view 9 units wide and 16 high, so about -8 to 8 in y; the
  // start positions and wrap limits below are chosen around it.
  pac->pixels = {180, 320};
  pac->pixelsPerUnit = 20;

  // Background lines.
  for (int i = 0; i < 8; ++i) {
    GameObject* o = scene.CreateObject("line");
    o->transform().SetPosition({0, -8.0f + 2.0f * static_cast<float>(i), 0});
    auto* lr = o->AddComponent<LineRenderer>();
    lr->positions.assign(48, glm::vec3(0));
    lr->widthMultiplier = 0.25f;
    const glm::vec4 c = HsvToRgb(2.0f / 3.0f, 0.5f, 0.35f);
    lr->startColor = lr->endColor = c;
    lr->sortingLayerName = "Background";
    // Each line starts one radian after the one before, so neighbours do not wave in step.
    o->AddComponent<Wave>()->phase = static_cast<float>(i);
    ++n.lines;
  }

  static const char* kLadders[] = {"ladder_slow", "ladder_medium", "ladder_fast", "ladder_slide",
                                   "ladder_reverse", "ladder_follow", "ladder_slow"};
  const int segments = 12;
  // Ladders in a column start 7 units apart, so a span of 7 per row puts a wrapped ladder exactly
  // one gap above the highest one. Three rows give 21, from -14 to 7.
  const float span = static_cast<float>(ladderRows) * 7.0f;
  for (int c = 0; c < 7; ++c) {
    const float x = 1.25f * static_cast<float>(c) - 3.75f;
    for (int r = 0; r < ladderRows; ++r) {
      GameObject* root = scene.CreateObject("ladder");
      root->transform().SetPosition({x, -8.0f + 7.0f * static_cast<float>(r) + 0.37f * static_cast<float>(c), -1});
      auto* drift = root->AddComponent<Drift>();
      // The speed depends on the column alone (0.6, 0.75 or 0.9); if rows differed, ladders in a
      // column would run into each other.
      drift->speed = 0.6f + 0.15f * static_cast<float>(c % 3);
      drift->bottom = -8.0f - 6.0f;
      drift->top = drift->bottom + span;
      for (int s = 0; s < segments; ++s) {
        GameObject* seg = scene.CreateObject("segment", root);
        seg->transform().SetLocalPosition({0, -0.5f * static_cast<float>(s), 0});
        seg->AddComponent<SpriteRenderer>()->sprite = atlas.GetSprite(kLadders[c]);
        seg->GetComponent<SpriteRenderer>()->sortingLayerName = "Ladder";
        seg->AddComponent<SnapToGrid>()->PPU = 20;
        ++n.sprites;
      }
      for (int k = 0; k < 3; ++k) {
        GameObject* coin = scene.CreateObject("coin", root);
        coin->transform().SetLocalPosition({0, -1.0f - 1.5f * static_cast<float>(k), -0.1f});
        auto* sr = coin->AddComponent<SpriteRenderer>();
        // The coin number wraps at 6: column 5 gets coin_5, coin_0 and coin_1.
        sr->sprite = atlas.GetSprite(std::string("coin_") + std::to_string((c + k) % 6));
        sr->sortingLayerName = "Ladder";
        sr->sortingOrder = 1;
        coin->AddComponent<SnapToGrid>()->PPU = 20;
        ++n.sprites;
      }
    }
  }

  // The character and ghosts.
  const char* actors[] = {"player_climb0", "ghost_climb1", "ghost_air0", "ghost_side1"};
  for (int i = 0; i < 4; ++i) {
    GameObject* body = scene.CreateObject(i == 0 ? "Player" : "ghost");
    // i * 2 % 7 gives columns 0, 2, 4 and 6, so the actors stand at x = -3.75, -1.25, 1.25 and
    // 3.75, each in line with a ladder column.
    body->transform().SetPosition({1.25f * static_cast<float>(i * 2 % 7) - 3.75f, -2.0f + 0.8f * static_cast<float>(i),
                                   -1.210115f});
    GameObject* sprite = scene.CreateObject("sprite", body);
    auto* sr = sprite->AddComponent<SpriteRenderer>();
    sr->sprite = atlas.GetSprite(actors[i]);
    sr->sortingLayerName = "Player";
    sr->sortingOrder = i == 0 ? 10 : 0;
    sprite->AddComponent<SnapToGrid>()->PPU = 20;
    ++n.sprites;
  }

  // Effect particles spread across the view.
  static const char* kFx[] = {"fx_combo_1", "fx_combo_2", "fx_combo_3", "fx_dot", "fx_chip"};
  for (int i = 0; i < particles; ++i) {
    GameObject* p = scene.CreateObject("particle");
    // Steps of the golden ratio's fraction spread x evenly without visible columns: 0, 0.618,
    // 0.236, 0.854 and so on.
    const float fx = std::fmod(static_cast<float>(i) * 0.618034f, 1.0f);
    // The half puts each particle in the middle of its own slice of the height. With no particles
    // the loop never runs, so nothing is divided by zero.
    const float fy = (static_cast<float>(i) + 0.5f) / static_cast<float>(particles);
    p->transform().SetPosition({-4.2f + 8.4f * fx, -7.5f + 15.0f * fy, -1.3f});
    auto* sr = p->AddComponent<SpriteRenderer>();
    sr->sprite = atlas.GetSprite(kFx[i % 5]);
    sr->color = atlas.GetColor("combo", static_cast<size_t>(1 + i % 5));
    sr->sortingLayerName = "Effects";
    sr->sortingOrder = -(i % 6);
    auto* drift = p->AddComponent<Drift>();
    drift->speed = 0.5f + 0.01f * static_cast<float>(i % 50);
    // One unit beyond the view's edges at -8 and 8, so particles wrap out of sight.
    drift->bottom = -9;
    drift->top = 9;
    ++n.sprites;
  }

  // UI: the score at the top, a hint at the bottom, and a world label.
  GameObject* canvas = scene.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<CanvasScaler>();
  // With a null parent the object has nothing above it, so pos is then a world position.
  auto addText = [&](GameObject* parent, const char* name, glm::vec3 pos, const std::string& s, float size) {
    GameObject* o = scene.CreateObject(name, parent);
    o->transform().SetLocalPosition(pos);
    auto* t = o->AddComponent<Text>();
    t->text = s;
    t->fontSize = size;
    t->color = atlas.GetColor("text");
    ++n.texts;
    return t;
  };
  addText(canvas, "score", {0, 145, 0}, "<color=#ffd94a>12345</color>", 1);
  addText(canvas, "hint", {0, -140, 0}, "Swipe up to jump\nleft or right to switch", 1);
  addText(nullptr, "note", {0, 3, -1.3f}, "+30", 1);
  // With the default 3 rows and 200 particles: 7 * 3 * (12 + 3) = 315 ladder and coin sprites, 4
  // actors and 200 particles make 519 sprites, with 8 lines and 3 texts.
  return n;
}

}  // namespace rr::demo
