// Sprite vertices stream through one buffer written in place, a section a frame:
// whatever the section, a wrap or new storage, or a pass that outgrows the room it
// was lent (the big canvas after the small one), the same canvas draws the same pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/offscreen/OffscreenPlatform.h"
#include "engine/render/Atlas.h"
#include "engine/render/Canvas.h"
#include "engine/render/GlApi.h"
#include "engine/render/GlDevice.h"
#include "engine/render/RenderContext.h"
#include "engine/ui/Text.h"

namespace rr {
namespace {

TEST(SpriteStream, EveryFrameDrawsTheSamePictureThroughWrapsAndGrowth) {
  Log::SetQuiet(true);
  Application app;
  RenderContext render;
  OffscreenPlatform gl;
  constexpr int kW = 180, kH = 320;
  ASSERT_TRUE(gl.Open(app, kW, kH, render)) << "no GL context without a display";
  gl.SetFont(&render.SharedAtlas("assets/sprites").font);
  Scene scene{Services{.render = &render}};
  auto canvasWith = [&](const std::string& s) {
    Scene::BuildScope b(scene);
    GameObject* c = scene.CreateObject("Canvas");
    c->AddComponent<CanvasScaler>();
    const Canvas* canvas = c->AddComponent<Canvas>();
    auto* t = scene.CreateObject("text", c)->AddComponent<Text>();
    t->text = s;
    t->outline = true;  // nine quads a glyph
    return canvas;
  };
  const Canvas* small = canvasWith("RUNG RUSH\n0123456789");
  std::string lots;
  for (int line = 0; line < 40; ++line) lots += "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKL\n";
  const Canvas* big = canvasWith(lots);  // more than a section holds at first

  auto shot = [&](const Canvas& c) {
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gl.device().DrawScreenCanvas(c);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE(gl.device().ReadPixels(nullptr, px, w, h));
    return px;
  };
  gl.device().BeginFrame();
  const std::vector<uint8_t> first = shot(*small);
  std::vector<uint8_t> firstBig;
  for (int frame = 0; frame < 10; ++frame) {
    gl.device().BeginFrame();
    // Several draws a frame; from the fourth frame one too big for a section,
    // then sections that fill and move on mid-frame.
    for (int k = 0; k < 3 + frame % 3; ++k) ASSERT_EQ(shot(*small), first) << "frame " << frame << " draw " << k;
    if (frame < 3) continue;
    if (firstBig.empty()) {
      firstBig = shot(*big);
      ASSERT_NE(firstBig, first);
    } else {
      ASSERT_EQ(shot(*big), firstBig) << "frame " << frame;
    }
  }
}

}  // namespace
}  // namespace rr
