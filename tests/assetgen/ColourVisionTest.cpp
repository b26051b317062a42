// Slow, medium and fast ladders must stay apart for players who cannot tell
// their colours apart: their patterns, not just their tints, have to differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "assetgen/art/ColourVision.h"
#include "engine/core/Log.h"
#include "engine/render/Atlas.h"
#include "engine/render/RenderContext.h"

namespace rr::art {
namespace {

int Distance(Rgba a, Rgba b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// Hue in degrees (HSV).
double Hue(Rgba c) {
  const double r = c.r, g = c.g, b = c.b, hi = std::max({r, g, b}), lo = std::min({r, g, b});
  if (hi == lo) return 0;
  double h = hi == r ? (g - b) / (hi - lo) : hi == g ? 2 + (b - r) / (hi - lo) : 4 + (r - g) / (hi - lo);
  return h < 0 ? h * 60 + 360 : h * 60;
}

double HueGap(Rgba a, Rgba b) {
  const double d = std::abs(Hue(a) - Hue(b));
  return std::min(d, 360 - d);
}

TEST(ColourVision, FiltersKeepGreysAndMergeRedWithGreen) {
  const Rgba grey{128, 128, 128, 255}, red{224, 72, 72, 255}, green{79, 180, 90, 255};
  for (Vision v : kVisions) EXPECT_LE(Distance(Simulate(grey, v), grey), 3) << VisionName(v);
  const Rgba g = Simulate(red, Vision::Greyscale);
  EXPECT_TRUE(g.r == g.g && g.g == g.b);
  // Red and leaf green are far apart in hue; without red or green cones both
  // come out as the same yellowish brown, told apart by brightness only.
  EXPECT_GT(HueGap(red, green), 100);
  for (Vision v : {Vision::Deuteranopia, Vision::Protanopia})
    EXPECT_LT(HueGap(Simulate(red, v), Simulate(green, v)), 15) << VisionName(v);
}

// A sprite cut out of the shipped sheet, the way the game draws it.
Image Cut(const RenderContext& render, const Atlas& atlas, const std::string& name) {
  const rr::Sprite s = atlas.GetSprite(name);
  const Texture* sheet = render.GetTexture(s.texture);
  Image out{s.rect.z, s.rect.w, {}};
  if (!s.valid() || !sheet) return out;
  for (int y = 0; y < s.rect.w; ++y) {
    const auto* row = &sheet->pixels[(static_cast<size_t>(s.rect.y + y) * static_cast<size_t>(sheet->width) +
                                      static_cast<size_t>(s.rect.x)) * 4];
    out.px.insert(out.px.end(), row, row + static_cast<size_t>(s.rect.z) * 4);
  }
  return out;
}

TEST(ColourVision, LikenessMeasuresPatternNotColourOrPlace) {
  // Stripes across, the same in other colours, one row lower, one pixel to the
  // side, and stripes running the other way.
  auto image = [](auto on, Rgba lit, Rgba dark) {
    Image im{6, 4, {}};
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) {
        const Rgba c = on(x, y) ? lit : dark;
        for (std::uint8_t ch : {c.r, c.g, c.b, c.a}) im.px.push_back(ch);
      }
    return im;
  };
  const Rgba red{220, 60, 60, 255}, green{90, 200, 90, 255}, dark{40, 40, 40, 255}, night{15, 15, 36, 255};
  const Image across = image([](int x, int y) { return y % 2 == 0 && x > 0 && x < 5; }, red, dark);
  const Image recoloured = image([](int x, int y) { return y % 2 == 0 && x > 0 && x < 5; }, green, night);
  const Image lower = image([](int x, int y) { return y % 2 == 1 && x > 0 && x < 5; }, red, dark);
  const Image aside = image([](int x, int y) { return y % 2 == 0 && x > 1; }, red, dark);
  const Image upright = image([](int x, int) { return x % 2 == 0; }, red, dark);
  for (Vision v : kVisions) {
    EXPECT_NEAR(PatternLikeness(across, recoloured, night, v), 1.0, 1e-9) << VisionName(v);
    EXPECT_NEAR(PatternLikeness(across, lower, night, v), 1.0, 1e-9) << VisionName(v);
    EXPECT_GT(PatternLikeness(across, aside, night, v), 0.7) << VisionName(v);
    EXPECT_LT(PatternLikeness(across, upright, night, v), 0.3) << VisionName(v);
  }
}

TEST(ColourVision, PlainLaddersDifferInPatternUnderEveryFilter) {
  Log::SetQuiet(true);
  std::string error;
  RenderContext render;
  const auto atlas = Atlas::Load(render, "assets/sprites", error);
  ASSERT_TRUE(atlas) << error;
  Rgba night{};
  {
    const glm::vec4 n = atlas->palette.at("night");
    night = {static_cast<std::uint8_t>(n.r * 255 + 0.5f), static_cast<std::uint8_t>(n.g * 255 + 0.5f),
             static_cast<std::uint8_t>(n.b * 255 + 0.5f), 255};
  }
  // The three speeds, and the reverse ladder, whose middle segments are as
  // plain as theirs (its ends carry the flip swirl).
  const char* kinds[] = {"ladder_slow", "ladder_medium", "ladder_fast", "ladder_reverse"};
  constexpr int kSpeeds = 3;
  Image images[4];
  for (int i = 0; i < 4; ++i) {
    images[i] = Cut(render, *atlas, kinds[i]);
    ASSERT_GT(images[i].w, 0) << kinds[i];
    ASSERT_EQ(images[i].w, images[0].w);
    ASSERT_EQ(images[i].h, images[0].h);
  }
  // Same shape in other colours scores near 1 (one-colour ladders: 0.63 to
  // 0.88); clearly different rails and rungs score well below.
  constexpr double kMostAlike = 0.6;
  for (Vision v : {Vision::Deuteranopia, Vision::Protanopia, Vision::Greyscale}) {
    for (int i = 0; i < kSpeeds; ++i) {
      for (int j = i + 1; j < 4; ++j) {
        const double likeness = PatternLikeness(images[i], images[j], night, v);
        EXPECT_LT(likeness, kMostAlike) << kinds[i] << " and " << kinds[j] << " look alike with " << VisionName(v);
      }
    }
  }
}

}  // namespace
}  // namespace rr::art
