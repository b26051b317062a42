// Pose maths and the glTF round trip of a small two-joint model.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/Gltf.h"
#include "engine/render/Mesh.h"

namespace rr {
namespace {

// A two-bone arm: the root at the origin, the elbow one unit up; a box on each.
Model Arm() {
  Model m;
  m.mesh = std::make_shared<Mesh>();
  m.mesh->skinned = true;
  Mesh::AppendBox(*m.mesh, {0, 0.5f, 0}, {0.2f, 1, 0.2f}, {1, 0, 0, 1}, 0);
  Mesh::AppendBox(*m.mesh, {0, 1.5f, 0}, {0.2f, 1, 0.2f}, {0, 1, 0, 0}, 1);
  Skeleton::Joint root{"root", -1, {}, glm::mat4(1)};
  Skeleton::Joint elbow{"elbow", 0, {}, glm::translate(glm::mat4(1), glm::vec3(0, -1, 0))};
  elbow.rest.t = {0, 1, 0};
  m.skeleton.joints = {root, elbow};
  AnimationClip bend;
  bend.name = "bend";
  bend.duration = 1;
  AnimationClip::Channel ch;
  ch.joint = 1;
  ch.path = AnimationClip::Path::Rotation;
  ch.times = {0, 1};
  const glm::quat q = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  ch.values = {{0, 0, 0, 1}, {q.x, q.y, q.z, q.w}};
  bend.channels.push_back(ch);
  m.clips.push_back(bend);
  return m;
}

TEST(Mesh, ClipsInterpolateAndSkinBendsTheChildJoint) {
  const Model arm = Arm();
  Pose pose;
  RestPose(arm.skeleton, pose);
  SampleClip(arm.clips[0], 0.5f, false, pose);
  // Halfway between 0 and 90 degrees about z, spherically.
  EXPECT_NEAR(glm::degrees(glm::angle(pose[1].r)), 45.0f, 1e-3f);
  SampleClip(arm.clips[0], 5.0f, false, pose);  // held at the end
  EXPECT_NEAR(glm::degrees(glm::angle(pose[1].r)), 90.0f, 1e-3f);

  std::vector<glm::mat4> world, skin;
  SkinMatrices(arm.skeleton, pose, world, skin);
  // The tip of the upper box (2 units up in the bind pose) swings to the left of the elbow.
  MeshVertex tip;
  tip.position = {0, 2, 0};
  tip.joints = {1, 0, 0, 0};
  tip.weights = {1, 0, 0, 0};
  const glm::vec3 p = SkinPosition(tip, skin);
  EXPECT_NEAR(p.x, -1, 1e-5f);
  EXPECT_NEAR(p.y, 1, 1e-5f);
  // Half its weight on the root (which stays put) lands halfway.
  tip.weights = {0.5f, 0.5f, 0, 0};
  tip.joints = {0, 1, 0, 0};
  const glm::vec3 h = SkinPosition(tip, skin);
  EXPECT_NEAR(h.x, -0.5f, 1e-5f);
  EXPECT_NEAR(h.y, 1.5f, 1e-5f);
}

TEST(Gltf, RoundTripKeepsJointsClipsAndVertices) {
  const Model arm = Arm();
  const std::vector<uint8_t> glb = WriteGlb(arm);
  EXPECT_EQ(glb, WriteGlb(arm));
  GltfResult r = LoadGltfFromMemory(glb);
  ASSERT_TRUE(r) << r.error;
  const Model& m = *r.model;
  ASSERT_EQ(m.skeleton.joints.size(), 2u);
  EXPECT_EQ(m.skeleton.joints[1].name, "elbow");
  EXPECT_EQ(m.skeleton.joints[1].parent, 0);
  EXPECT_NEAR(m.skeleton.joints[1].inverseBind[3][1], -1, 1e-6f);
  EXPECT_EQ(m.mesh->vertices.size(), arm.mesh->vertices.size());
  EXPECT_EQ(m.mesh->indices, arm.mesh->indices);
  EXPECT_TRUE(m.mesh->skinned);
  EXPECT_EQ(m.mesh->vertices.back().joints[0], 1);
  EXPECT_FLOAT_EQ(m.mesh->vertices.back().color.a, 0);
  const AnimationClip* bend = m.FindClip("bend");
  ASSERT_NE(bend, nullptr);
  EXPECT_FLOAT_EQ(bend->duration, 1);
  ASSERT_EQ(bend->channels.size(), 1u);
  EXPECT_EQ(bend->channels[0].joint, 1);
}

TEST(Gltf, BrokenFilesAreErrorsWithNothingLoaded) {
  std::vector<uint8_t> glb = WriteGlb(Arm());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> cut(glb.begin(), glb.begin() + static_cast<long>(glb.size() / 2));
  std::vector<uint8_t> noise(glb.size(), 0x41);
  const Case cases[] = {{"empty", {}}, {"cut in half", cut}, {"not glTF", noise}};
  for (const Case& c : cases) {
    GltfResult r = LoadGltfFromMemory(c.bytes);
    EXPECT_FALSE(r) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
  }
  EXPECT_FALSE(LoadGltf("/nonexistent/climber.glb"));
}

}  // namespace
}  // namespace rr
