// The built-in values are the shipped data's: a scene file that lacks a value
// (or a game started without its data) plays the game the data describes.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "scenes/MainSceneValues.h"
#include "scenes/SceneData.h"

namespace rr {
namespace {

nlohmann::json ShippedMain() {
  std::ifstream f("assets/scenes/main.json");
  EXPECT_TRUE(f) << "run from the source tree";
  return nlohmann::json::parse(f);
}

template <class T>
bool Equal(const nlohmann::json& v, const T& member) {
  if constexpr (std::is_enum_v<T>) {
    return v.is_number_integer() && v.get<int>() == static_cast<int>(member);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v.is_string() && v.get<std::string>() == member;
  } else if constexpr (std::is_same_v<T, bool>) {
    return v.is_boolean() && v.get<bool>() == member;
  } else {
    return v.is_number() && v.get<T>() == member;
  }
}

TEST(SceneValuesTest, BuiltInValuesEqualTheShippedDataAndEveryShippedValueIsRead) {
  const nlohmann::json data = ShippedMain();
  std::set<std::string> sections;
  MainSceneValues defaults;
  defaults.Sections([&](const char* section, auto& values) {
    sections.insert(section);
    ASSERT_TRUE(data.contains(section)) << section;
    values.Fields([&](const char* key, auto& member) {
      const auto it = data[section].find(key);
      ASSERT_NE(it, data[section].end()) << section << "." << key << " is not in main.json";
      EXPECT_TRUE(Equal(*it, member)) << section << "." << key << ": built in differs from main.json's " << *it;
    });
  });
  // Every key of those sections is one the game reads: a misspelt key would
  // silently leave its value at the default.
  for (const std::string& section : sections) {
    for (const auto& [key, value] : data[section].items()) {
      bool known = false;
      defaults.Sections([&](const char* s, auto& values) {
        if (section != s) return;
        values.Fields([&](const char* k, auto&) { known = known || key == k; });
      });
      EXPECT_TRUE(known) << section << "." << key << " is read by nothing";
    }
  }
}

TEST(SceneValuesTest, AMissingOrMistypedValueKeepsItsDefault) {
  const SceneData data(nlohmann::json::parse(R"({"MovementController": {"jumpUpSpeed": "fast", "gravity": -30}})"));
  const MainSceneValues v = MainSceneValues::Read(data);
  EXPECT_EQ(v.move.jumpUpSpeed, MoveValues{}.jumpUpSpeed);
  EXPECT_EQ(v.move.climbSpeed, MoveValues{}.climbSpeed);
  EXPECT_EQ(v.move.gravity, -30);
  EXPECT_EQ(v.ladderGenerator.spawnTime, LadderGeneratorValues{}.spawnTime);
}

}  // namespace
}  // namespace rr
