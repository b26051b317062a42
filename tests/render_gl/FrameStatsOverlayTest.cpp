// The F3 overlay through the GL device: legible figures in the bottom-left
// corner, drawn at a whole-pixel scale with no blended pixels.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/platform/offscreen/OffscreenPlatform.h"
#include "engine/render/Atlas.h"
#include "engine/render/FrameStatsOverlay.h"
#include "engine/render/GlApi.h"
#include "engine/render/GlDevice.h"
#include "engine/render/RenderContext.h"

namespace rr {
namespace {

TEST(FrameStatsOverlay, DrawsCrispFiguresInTheBottomLeftCorner) {
  Log::SetQuiet(true);
  Application app;
  RenderContext render;
  OffscreenPlatform gl;
  constexpr int kW = 540, kH = 960;  // three times the game's pixels: the overlay at two
  ASSERT_TRUE(gl.Open(app, kW, kH, render)) << "no GL context without a display";
  gl.SetFont(&render.SharedAtlas("assets/sprites").font);
  FrameStatsOverlay overlay;
  overlay.SetRenderContext(&render);
  for (int i = 0; i < FrameStatsOverlay::kWindowFrames; ++i) overlay.Add(0.25e-3, 0.1e-3, 16e-3);
  EXPECT_EQ(overlay.column(1), "p50\n0.25\n0.10\n16.00\n0.35");
  glClearColor(0.2f, 0.4f, 0.6f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  gl.device().DrawScreenCanvas(overlay.Layout({kW, kH}));
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gl.device().ReadPixels(nullptr, px, w, h));
  ASSERT_EQ(w, kW);
  auto at = [&](int x, int y) {  // from the top-left
    const size_t i = (static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    return (uint32_t{px[i]} << 16) | (uint32_t{px[i + 1]} << 8) | px[i + 2];
  };
  const uint32_t clear = at(w - 1, h - 1);
  std::set<uint32_t> colours;
  int white = 0, minX = w, maxX = 0, minY = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = at(x, y);
      if (c == clear) continue;
      colours.insert(c);
      white += c == 0xffffff;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      // Two screen pixels a font pixel, on even rows and columns: no seams.
      EXPECT_EQ(c, at(x & ~1, y & ~1)) << x << "," << y;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(white, 500);
  // Only the text's own colours (white figures, the grey header, their black
  // ring) and the pane darkening the clear colour.
  colours.erase(0xffffff);
  colours.erase(0x000000);
  colours.erase(0xa0a0a0);
  ASSERT_EQ(colours.size(), 1u);
  const uint32_t pane = *colours.begin();
  EXPECT_LT(pane & 0xff, clear & 0xff);
  EXPECT_GT(pane & 0xff, 0u);
  EXPECT_EQ(minX, 0);
  EXPECT_LT(maxX, w * 3 / 5);
  EXPECT_GT(minY, h * 7 / 8);
}

}  // namespace
}  // namespace rr
