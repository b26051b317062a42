// A scene's values may come from a base scene's file: the variant lists only
// what it changes, and a base that does not resolve is a clear error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Log.h"
#include "scenes/SceneData.h"

namespace rr {
namespace {

TEST(SceneData, AVariantTakesItsBaseValuesWhereItSetsNone) {
  Log::SetQuiet(true);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rr-scenedata-base";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const char* text) { std::ofstream(dir / name) << text; };
  write("main.json", R"({"Camera": {"y": 1, "orthographicSize": 8}, "Coin": {"spinSpeed": 180}})");
  write("variant.json", R"({"base": "main", "Camera": {"y": 0}, "Brick": {"minVel": -5}})");
  write("loop.json", R"({"base": "loop", "Camera": {"y": 3}})");
  write("escape.json", R"({"base": "../main", "Camera": {"y": 4}})");

  const SceneData v = SceneData::Load((dir / "variant.json").string());
  EXPECT_EQ(v.Float("Camera", "y", 9), 0);
  EXPECT_EQ(v.Float("Camera", "orthographicSize", 9), 8);
  EXPECT_EQ(v.Float("Coin", "spinSpeed", 9), 180);
  EXPECT_EQ(v.Float("Brick", "minVel", 9), -5);
  EXPECT_EQ(v.Find("base", "base"), nullptr);

  // A loop or a path that leaves the folder keeps the file's own values only.
  EXPECT_EQ(SceneData::Load((dir / "loop.json").string()).Float("Camera", "y", 9), 3);
  const SceneData e = SceneData::Load((dir / "escape.json").string());
  EXPECT_EQ(e.Float("Camera", "y", 9), 4);
  EXPECT_EQ(e.Find("Camera", "orthographicSize"), nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rr
