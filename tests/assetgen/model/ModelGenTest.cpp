// The committed climber model must be the generator's output of its text source,
// and what the game needs from it must be there.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "assetgen/model/ModelSource.h"
#include "engine/render/AnimatorController.h"
#include "engine/render/Gltf.h"

namespace rr {
namespace {

// A file that cannot be opened reads as an empty string. The paths passed in are relative, so the
// tests must run from the directory that holds `assets`.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ModelGen, TheCommittedClimberIsTheGeneratorsOutput) {
  const assetgen::ModelSourceResult src = assetgen::ParseModelSource(ReadAll("assets/src/models/climber.txt"));
  // Stops here on a parse error, so that no model from a failed parse is written out and reported
  // as a stale file.
  ASSERT_TRUE(src.ok()) << src.error;
  const std::vector<uint8_t> made = WriteGlb(src.model);
  const std::string committed = ReadAll("assets/models/climber.glb");
  // Building the string from iterators keeps zero bytes, so the comparison covers the full length
  // and content of both files.
  EXPECT_TRUE(committed == std::string(made.begin(), made.end()))
      << "assets/models/climber.glb is stale: cmake --build build --target assetgen-model";
}

TEST(ModelGen, TheClimberLoadsWithItsSkeletonClipsAndStateMachine) {
  const GltfResult r = LoadGltf("assets/models/climber.glb");
  ASSERT_TRUE(r) << r.error;
  const Model& m = *r.model;
  EXPECT_TRUE(m.mesh->skinned);
  EXPECT_EQ(m.skeleton.joints.size(), 13u);
  // A joint's parent is an index into the same joint list, so it can be compared with what Find
  // returns for the parent's name.
  EXPECT_EQ(m.skeleton.joints[static_cast<size_t>(m.skeleton.Find("foreArmL"))].parent, m.skeleton.Find("armL"));
  for (const char* clip : {"rest_top", "rest_bottom", "climb", "lean_left", "lean_right", "jump", "fall"})
    EXPECT_NE(m.FindClip(clip), nullptr) << clip;
  // Some vertices blend two joints: the skin is more than rigid boxes.
  EXPECT_TRUE(std::any_of(m.mesh->vertices.begin(), m.mesh->vertices.end(),
                          [](const MeshVertex& v) { return v.weights[1] > 0; }));

  const AnimatorControllerResult c = LoadAnimatorController("assets/models/climber_anim.json");
  ASSERT_TRUE(c) << c.error;
  // The controller and the model are separate files joined only by clip names. Renaming a clip in
  // one of them alone shows up here.
  for (const auto& s : c.controller->states) EXPECT_NE(m.FindClip(s.clip), nullptr) << s.name;
  for (const char* p : {"isMoving", "isLeaning", "isJumping", "isFalling", "leanLeft", "atTop", "atBot", "leanSpeed"})
    EXPECT_GE(c.controller->FindParameter(p), 0) << p;
}

TEST(ModelGen, SourceMistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"joint a - 0 0 0\nbox b 0 0 0 1 1 1 #ffffff\n", "line 2: box on unknown joint 'b'"},
      {"joint a b 0 0 0\n", "line 1: parent 'b'"},
      {"joint a - 0 zero 0\n", "line 1: y 'zero' is not a number"},
      {"joint a - 0 0 0\nbox a 0 0 0 1 1 1 red\n", "line 2: colour 'red'"},
      {"joint a - 0 0 0\nbox a 0 0 0 1 1 1 tint\nturn 0 a 0 0 0\n", "line 3: turn before any clip"},
      {"joint a - 0 0 0\nbox a 0 0 0 1 1 1 tint\nclip c 1 loop\nturn 0.5 a 0 0 0\nturn 0.2 a 0 0 0\n",
       "line 5: keys of a joint must come in time order"},
      {"joint a - 0 0 0 # the root\n", "no boxes"},
  };
  for (const Case& c : cases) {
    const assetgen::ModelSourceResult r = assetgen::ParseModelSource(c.text);
    // Text that is wrongly accepted fails here too, because an empty error contains none of the
    // expected messages.
    EXPECT_NE(r.error.find(c.says), std::string::npos) << c.text << " -> " << r.error;
  }
}

}  // namespace
}  // namespace rr
