#include <gtest/gtest.h>

#include "camera/PixelArtCamera.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "engine/render/Graphics.h"
#include "engine/render/Shader.h"
#include "tests/support/TestScene.h"

namespace rr {
namespace {

// Records what the camera pipeline asks of a device.
struct RecordingDevice : GraphicsDevice {
  struct BlitCall {
    glm::ivec2 src;
    glm::ivec2 dst;  // (0, 0): the screen
    FilterMode srcFilter;
    const Material* material;
    glm::vec2 scale, offset;
  };
  glm::ivec2 screen{450, 800};
  std::vector<glm::ivec2> cameraTargets;
  std::vector<RenderTexture*> drawnInto;  // the camera's target, each frame
  std::vector<BlitCall> blits;
  std::vector<float> drawnHalfHeights;  // the camera's orthographic size while it draws
  void DrawCamera(Scene&, Camera& c, RenderTexture* t) override {
    cameraTargets.push_back(t ? glm::ivec2(t->width, t->height) : glm::ivec2(0));
    drawnInto.push_back(t);
    drawnHalfHeights.push_back(c.orthographicSize);
  }
  void Blit(RenderTexture* s, RenderTexture* d, const Material* m, glm::vec2 sc, glm::vec2 off) override {
    blits.push_back({{s->width, s->height}, d ? glm::ivec2(d->width, d->height) : glm::ivec2(0), s->filterMode, m, sc, off});
  }
  std::vector<glm::ivec4> rects;  // BlitToRect, the letterbox's draw
  std::vector<RenderTexture*> shown;
  std::vector<glm::vec4> clears;  // and what it clears the rest of the screen to
  void BlitToRect(RenderTexture* t, glm::ivec4 r, glm::vec4 clear) override {
    rects.push_back(r);
    shown.push_back(t);
    clears.push_back(clear);
  }
  glm::ivec2 ScreenSize() const override { return screen; }
  bool ReadPixels(RenderTexture*, std::vector<uint8_t>&, int&, int&) override { return false; }
};

struct Fixture : ::testing::Test, test::TestScene {
  RecordingDevice device;
  Camera* cam = nullptr;
  PixelArtCamera* pac = nullptr;
  CanvasScaler* scaler = nullptr;

  Fixture() : TestScene(test::TestSceneOptions().WithoutPhysics()) {}
  void SetUp() override { render.device = &device; }

  void Build(glm::ivec2 screen, glm::ivec2 pixels, float ppu, bool forceSquare = false) {
    app.screenWidth = device.screen.x = screen.x;
    app.screenHeight = device.screen.y = screen.y;
    Scene::BuildScope b(*scene);
    GameObject* c = scene->CreateObject("Main Camera");
    c->tag = "MainCamera";
    cam = c->AddComponent<Camera>();
    pac = c->AddComponent<PixelArtCamera>();
    pac->pixels = pixels;
    pac->pixelsPerUnit = ppu;
    pac->forceSquarePixels = forceSquare;
    GameObject* ui = scene->CreateObject("Canvas");
    ui->AddComponent<Canvas>();
    scaler = ui->AddComponent<CanvasScaler>();
  }
  void Frame() {
    TestScene::Frame(kFrameTime, [this] { Graphics::RenderFrame(*scene); });
  }
};

TEST_F(Fixture, SetUpPicksInternalResolutionOrthographicSizeAndStretch) {
  struct Case {
    glm::ivec2 screen, pixels;
    float ppu;
    bool square;
    glm::ivec2 internal;
    float ortho;
    glm::vec2 stretch;
  };
  const Case cases[] = {
      // The phone of the worked example: narrower than the design, more rows.
      {{1080, 2340}, {90, 160}, 100, false, {90, 195}, 0.975f, {1, 1}},
      // Our design at the default window: same shape, untouched even when forcing square pixels.
      {{450, 800}, {180, 320}, 20, true, {180, 320}, 8, {1, 1}},
      {{1080, 1920}, {180, 320}, 20, true, {180, 320}, 8, {1, 1}},
      // Landscape: wider, more columns.
      {{1024, 768}, {180, 320}, 20, false, {427, 320}, 8, {1, 1}},
      // Exact halves go to the even neighbour: 0.25 × 10 = 2.5 → 2, 0.25 × 14 = 3.5 → 4.
      {{100, 400}, {1, 10}, 1, false, {2, 10}, 5, {1, 1}},
      {{100, 400}, {1, 14}, 1, true, {4, 14}, 7, {0.25f / (4.0f / 14.0f), 1}},
      // Narrower with square pixels: the rounding's leftover goes into the stretch.
      {{1080, 2340}, {90, 160}, 100, true, {90, 195}, 0.975f, {1, (90.0f / 195.0f) / (1080.0f / 2340.0f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screen.x << "x" << c.screen.y << " design " << c.pixels.x << "x"
                                      << c.pixels.y);
    scene = std::make_unique<Scene>(svc);
    Build(c.screen, c.pixels, c.ppu, c.square);
    Frame();
    EXPECT_EQ(pac->screenResolution, c.screen);
    EXPECT_EQ(pac->internalResolution, c.internal);
    EXPECT_FLOAT_EQ(cam->orthographicSize, c.ortho);
    EXPECT_FLOAT_EQ(pac->finalBlitStretch.x, c.stretch.x);
    EXPECT_FLOAT_EQ(pac->finalBlitStretch.y, c.stretch.y);
    EXPECT_FLOAT_EQ(render.GetGlobalFloat("PIXELS_PER_UNIT"), c.ppu);
  }
}

TEST_F(Fixture, CanvasScalesWithTheScreenAtTheDesignReference) {
  Build({1080, 2340}, {90, 160}, 100);
  Frame();
  Canvas* canvas = scene->Find("Canvas")->GetComponent<Canvas>();
  EXPECT_EQ(pac->mainCanvas.Get(), canvas);
  EXPECT_EQ(canvas->renderMode, Canvas::RenderMode::ScreenSpaceCamera);
  EXPECT_EQ(canvas->worldCamera.Get(), cam);
  EXPECT_EQ(scaler->uiScaleMode, CanvasScaler::ScaleMode::ScaleWithScreenSize);
  EXPECT_EQ(scaler->screenMatchMode, CanvasScaler::ScreenMatchMode::Expand);
  EXPECT_FLOAT_EQ(scaler->referencePixelsPerUnit, 100);
  EXPECT_FLOAT_EQ(scaler->referenceResolution.x, (1080.0f / 90) * 90 / (2340.0f / 195));
  EXPECT_FLOAT_EQ(scaler->referenceResolution.y, 160);
  // On the internal target the canvas keeps one unit per internal pixel.
  EXPECT_FLOAT_EQ(scaler->ScaleFactor({90, 195}), 1);
}

// Letterboxed, a shake moves the whole image by whole art pixels for a moment,
// dying away, and then leaves it centred again.
TEST_F(Fixture, ALetterboxShakeMovesTheImageByWholeArtPixelsThenSettles) {
  Build({450, 800}, {180, 320}, 20);
  pac->letterbox = true;
  Frame();
  ASSERT_EQ(device.rects.size(), 1u);
  const glm::ivec4 still = device.rects.back();
  EXPECT_EQ(still, glm::ivec4(1, 80, 448, 640));  // 2x: 224 x 320 art pixels, 80 black rows above and below
  pac->Shake();
  int moved = 0;
  for (int f = 0; f < 30; ++f) {
    Frame();
    const glm::ivec4 r = device.rects.back();
    EXPECT_EQ(glm::ivec2(r.z, r.w), glm::ivec2(still.z, still.w));
    EXPECT_EQ((r.x - still.x) % 2, 0);
    EXPECT_EQ((r.y - still.y) % 2, 0);
    EXPECT_LE(std::abs(r.x - still.x), 2 * pac->shakePixels);
    moved += r != still;
  }
  EXPECT_GT(moved, 5);
  EXPECT_EQ(device.rects.back(), still);
}

// A hold shows the frame it started on for its time while the camera keeps
// drawing underneath, then the live frames come back.
TEST_F(Fixture, AHoldKeepsOneFrameOnScreenForItsTime) {
  Build({450, 800}, {180, 320}, 20);
  pac->letterbox = true;
  Frame();
  pac->Hold(0.08f);  // about five frames at 60 per second
  Frame();
  RenderTexture* held = device.shown.back();
  EXPECT_EQ(held, device.drawnInto.back());
  int heldFrames = 1;
  for (int f = 0; f < 10; ++f) {
    Frame();
    // The world is drawn on elsewhere while the held frame stays on screen.
    if (device.shown.back() == device.drawnInto.back()) break;
    EXPECT_EQ(device.shown.back(), held);
    ++heldFrames;
  }
  EXPECT_EQ(heldFrames, 5);
  Frame();
  EXPECT_EQ(device.shown.back(), device.drawnInto.back());
}

// Letterboxed in landscape, the picture fills the window (a part-pixel at an
// edge is cut off, never left black) while the game keeps playing in a view of
// the design height: only the draw sees the rows above and below it.
TEST_F(Fixture, ALandscapeLetterboxFillsTheWindowAndKeepsThePlayedView) {
  struct Case {
    glm::ivec2 screen;
    glm::ivec2 internal;
    int view;
    glm::ivec4 rect;
  };
  const Case cases[] = {
      {{1280, 720}, {640, 360}, 320, {0, 0, 1280, 720}},
      {{1920, 1080}, {640, 360}, 320, {0, 0, 1920, 1080}},
      {{1366, 768}, {684, 384}, 320, {-1, 0, 1368, 768}},
      {{800, 600}, {800, 600}, 320, {0, 0, 800, 600}},
      // Portrait: as before, the rest of the window stays black.
      {{450, 800}, {224, 320}, 320, {1, 80, 448, 640}},
      {{360, 800}, {180, 400}, 400, {0, 0, 360, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screen.x << "x" << c.screen.y);
    scene = std::make_unique<Scene>(svc);
    device.drawnHalfHeights.clear();
    device.rects.clear();
    device.clears.clear();
    Build(c.screen, {180, 320}, 20);
    pac->letterbox = true;
    cam->backgroundColor = glm::vec4(0.1f, 0.2f, 0.3f, 1);
    Frame();
    // Whatever a shake uncovers is sky in a filled window, black beside a portrait picture.
    ASSERT_EQ(device.clears.size(), 1u);
    EXPECT_EQ(device.clears.back(), c.screen.x > c.screen.y ? cam->backgroundColor : glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(pac->internalResolution, c.internal);
    EXPECT_EQ(pac->viewHeight, c.view);
    ASSERT_EQ(device.rects.size(), 1u);
    EXPECT_EQ(device.rects.back(), c.rect);
    EXPECT_FLOAT_EQ(cam->orthographicSize, static_cast<float>(c.view) / 2 / 20);
    ASSERT_EQ(device.drawnHalfHeights.size(), 1u);
    EXPECT_FLOAT_EQ(device.drawnHalfHeights.back(), static_cast<float>(c.internal.y) / 2 / 20);
  }
}

TEST_F(Fixture, IntegerUpscaleGoesThroughAnIntermediateOfKTimesTheInternalSize) {
  struct Case {
    glm::ivec2 pixels;
    int k;
    glm::ivec2 upscaled;
  };
  // 1080 / 90 = 12 fits the screen exactly; 1080 / 91 rounds up to 12 too, and
  // the 1092-wide intermediate is scaled down in the final draw.
  for (const Case& c : {Case{{90, 160}, 12, {1080, 2340}}, Case{{91, 160}, 12, {1092, 12 * 197}}}) {
    scene = std::make_unique<Scene>(svc);
    device.blits.clear();
    device.cameraTargets.clear();
    Build({1080, 2340}, c.pixels, 100);
    Frame();
    EXPECT_EQ(pac->upscaledResolution, c.upscaled);
    ASSERT_EQ(device.cameraTargets.size(), 1u);
    EXPECT_EQ(device.cameraTargets[0], pac->internalResolution);
    ASSERT_EQ(device.blits.size(), 2u);
    EXPECT_EQ(device.blits[0].src, pac->internalResolution);
    EXPECT_EQ(device.blits[0].srcFilter, FilterMode::Point);
    EXPECT_EQ(device.blits[0].dst, c.upscaled);
    EXPECT_EQ(device.blits[1].src, c.upscaled);
    EXPECT_EQ(device.blits[1].dst, glm::ivec2(0));
    EXPECT_EQ(cam->targetTexture, nullptr);
    EXPECT_EQ(pac->rt, nullptr);
  }
}

TEST_F(Fixture, SmoothAndShaderMethodsDrawTheTargetStraightToTheScreen) {
  Build({1080, 2340}, {90, 160}, 100, true);
  pac->smooth = true;
  Frame();
  ASSERT_EQ(device.blits.size(), 1u);
  const auto& b = device.blits[0];
  EXPECT_EQ(b.srcFilter, FilterMode::Bilinear);
  EXPECT_EQ(b.dst, glm::ivec2(0));
  EXPECT_FLOAT_EQ(b.scale.y, pac->finalBlitStretch.y);
  EXPECT_FLOAT_EQ(b.offset.y, (1 - pac->finalBlitStretch.y) / 2);
  EXPECT_FLOAT_EQ(b.offset.x, 0);

  device.blits.clear();
  pac->smooth = false;
  pac->Reset();  // makes the "Hidden/BilinearSharp" material
  ASSERT_TRUE(pac->useUpscaleShader);
  Frame();
  ASSERT_EQ(device.blits.size(), 1u);
  EXPECT_EQ(device.blits[0].material, pac->upscaleMaterial.get());
  EXPECT_EQ(device.blits[0].scale, glm::vec2(1));
  EXPECT_EQ(pac->upscaleMaterial->GetVector("_DestinationResolution"), glm::vec4(1080, 2340, 0, 0));
}

TEST_F(Fixture, AspectChangeRedoesTheSetUpBeforeTheNextFrameAndThePoolStaysFlat) {
  Build({450, 800}, {180, 320}, 20);
  for (int i = 0; i < 3; ++i) Frame();
  const int created = render.createdCount();
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(render.createdCount(), created);
  // Same shape at another size: no new set-up, same targets.
  app.screenWidth = device.screen.x = 360;
  app.screenHeight = device.screen.y = 640;
  Frame();
  EXPECT_EQ(pac->screenResolution, glm::ivec2(450, 800));
  EXPECT_EQ(pac->upscaledResolution, glm::ivec2(360, 640));
  // The device turns: a new set-up runs before that frame is drawn.
  app.screenWidth = device.screen.x = 800;
  app.screenHeight = device.screen.y = 450;
  device.cameraTargets.clear();
  Frame();
  EXPECT_EQ(pac->screenResolution, glm::ivec2(800, 450));
  EXPECT_EQ(pac->internalResolution, glm::ivec2(569, 320));  // nearest(1.7777778 × 320)
  ASSERT_EQ(device.cameraTargets.size(), 1u);
  EXPECT_EQ(device.cameraTargets[0], glm::ivec2(569, 320));
}

TEST_F(Fixture, ZeroDesignSizeLeavesTheCameraDrawingToTheScreen) {
  Build({450, 800}, {0, 160}, 20);
  const float ortho = cam->orthographicSize;
  Frame();
  EXPECT_EQ(pac->mainCamera.Get(), cam);
  EXPECT_EQ(pac->internalResolution, glm::ivec2(0));
  EXPECT_FLOAT_EQ(cam->orthographicSize, ortho);
  ASSERT_EQ(device.cameraTargets.size(), 1u);
  EXPECT_EQ(device.cameraTargets[0], glm::ivec2(0));
  EXPECT_TRUE(device.blits.empty());
}

}  // namespace
}  // namespace rr
