// The GPU's skinning (the mesh shader's vertex stage, read back by transform
// feedback) against the CPU's reference for one pose of the climber.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/platform/offscreen/OffscreenPlatform.h"
#include "engine/render/GlDevice.h"
#include "engine/render/Gltf.h"
#include "engine/render/RenderContext.h"

namespace rr {
namespace {

TEST(GpuSkinning, MatchesTheCpuReferenceForAPoseOfTheClimber) {
  Log::SetQuiet(true);
  Application app;
  RenderContext render;
  OffscreenPlatform gl;
  ASSERT_TRUE(gl.Open(app, 64, 64, render)) << "no GL context without a display";
  const GltfResult r = LoadGltf("assets/models/climber.glb");
  ASSERT_TRUE(r) << r.error;
  const Model& m = *r.model;
  const AnimationClip* clip = m.FindClip("lean_left");
  ASSERT_NE(clip, nullptr);
  Pose pose;
  RestPose(m.skeleton, pose);
  SampleClip(*clip, 0.17f, false, pose);
  std::vector<glm::mat4> world, skin;
  SkinMatrices(m.skeleton, pose, world, skin);
  const glm::mat4 model = glm::translate(glm::mat4(1), glm::vec3(1.25f, -2, -1.21f)) *
                          glm::scale(glm::mat4(1), glm::vec3(1.35f));

  std::vector<glm::vec3> gpu;
  ASSERT_TRUE(gl.device().SkinnedPositions(*m.mesh, skin, model, gpu));
  ASSERT_EQ(gpu.size(), m.mesh->vertices.size());
  float worst = 0;
  int blended = 0;
  for (size_t i = 0; i < gpu.size(); ++i) {
    const MeshVertex& v = m.mesh->vertices[i];
    const glm::vec3 cpu = glm::vec3(model * glm::vec4(SkinPosition(v, skin), 1));
    worst = std::max(worst, glm::length(gpu[i] - cpu));
    blended += v.weights[1] > 0;
  }
  EXPECT_LT(worst, 1e-4f);
  EXPECT_GT(blended, 0);  // the pose exercised more than one joint per vertex
  // The pose moved the mesh: a skin of identities would not pass for it.
  std::vector<glm::vec3> bind;
  ASSERT_TRUE(gl.device().SkinnedPositions(*m.mesh, {}, model, bind));
  float moved = 0;
  for (size_t i = 0; i < bind.size(); ++i) moved = std::max(moved, glm::length(bind[i] - gpu[i]));
  EXPECT_GT(moved, 0.1f);
}

}  // namespace
}  // namespace rr
