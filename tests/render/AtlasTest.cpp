/*
 * Loads sprite sheets through Atlas::Load and checks both outcomes. The first test reads the
 * game's own sheet and compares one sprite, one animation and two font glyphs with known values.
 * The second writes small damaged sheets into a temporary folder and loads each in turn. A null
 * atlas must come with an error text, while a sheet with only bad entries still loads without
 * them.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "engine/core/Log.h"
#include "engine/render/Atlas.h"
#include "engine/render/RenderContext.h"

namespace rr {
namespace {

TEST(Atlas, LoadsTheGameSheet) {
  Log::SetQuiet(true);
  std::string error;
  RenderContext render;
  auto atlas = Atlas::Load(render, "assets/sprites", error);
  // Without the game's assets the test is skipped, not failed.
  if (!atlas) GTEST_SKIP() << "no sprite sheet yet: " << error;
  const Sprite s = atlas->GetSprite("player_climb0");
  ASSERT_TRUE(s.valid());
  // Pivots come from the top-left, y down, in the sheet; sprites keep them from the bottom-left.
  EXPECT_EQ(s.rect.z, 16);
  EXPECT_EQ(s.rect.w, 20);
  EXPECT_EQ(s.pivot, glm::vec2(8, 10));
  EXPECT_FLOAT_EQ(s.pixelsPerUnit, 20);
  EXPECT_FALSE(atlas->GetSprite("no_such_sprite").valid());
  EXPECT_EQ(atlas->GetFrames("player").size(), atlas->GetAnimation("player")->frames.size());
  EXPECT_NE(atlas->font.Find('A'), nullptr);
  EXPECT_NE(atlas->font.Find('7'), nullptr);
}

TEST(Atlas, BrokenFilesAreErrorsNotCrashes) {
  Log::SetQuiet(true);
  const auto dir = std::filesystem::temp_directory_path() / "rr_atlas_test";
  std::filesystem::create_directories(dir);
  const struct {
    const char* json;
    bool writePng;
  } cases[] = {
      {"{not json", false},
      {R"({"image": {"file": "../../etc/passwd"}})", false},
      {R"({"sprites": {}})", false},  // the sheet image is missing
      {R"({"sprites": {"a": {"x": 0, "y": 0, "w": 99, "h": 1}, "b": "x"}, "font": {"glyphs": 3}})", true},
  };
  RenderContext render;
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the JSON is on disk before Load
    // reads it.
    std::ofstream(dir / "atlas.json") << c.json;
    // A run stopped by an ASSERT skips the clean-up below and can leave a sheet behind.
    std::filesystem::remove(dir / "sheet.png");
    if (c.writePng) {
      // One opaque pixel makes a 1 × 1 sheet, so sprite "a", 99 wide, cannot fit.
      const unsigned char px[4] = {255, 255, 255, 255};
      ASSERT_TRUE(stbi_write_png((dir / "sheet.png").c_str(), 1, 1, 4, px, 4));
    }
    std::string error;
    auto atlas = Atlas::Load(render, dir.string(), error);
    if (c.writePng) {
      // Loads, but keeps nothing that lies outside the sheet.
      ASSERT_TRUE(atlas) << error;
      EXPECT_FALSE(atlas->HasSprite("a"));
      EXPECT_FALSE(atlas->HasSprite("b"));
    } else {
      EXPECT_FALSE(atlas) << c.json;
      EXPECT_FALSE(error.empty());
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rr
