#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/Scene.h"

namespace rr {
namespace {

void ExpectNear(glm::vec3 a, glm::vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(TransformTest, ChildrenFollowTheirParentAndKeepWorldPoseOnReparent) {
  Scene scene;
  GameObject* parent = scene.CreateObject("p");
  GameObject* child = scene.CreateObject("c", parent);
  child->transform().SetLocalPosition({0, -0.5f, 0});
  parent->transform().SetPosition({2, 3, -1});
  ExpectNear(child->transform().position(), {2, 2.5f, -1});
  child->SetParent(nullptr);
  ExpectNear(child->transform().position(), {2, 2.5f, -1});
  child->transform().SetPosition({0, 0, 0});
  child->SetParent(parent);
  ExpectNear(child->transform().localPosition(), {-2, -3, 1});
}

// Under a parent with no turn and unit scale, world poses skip the arithmetic; they
// must still be the general sums bit for bit, negative zeros and all, and so must
// the local pose that writing a world pose back leaves.
TEST(TransformTest, PlainParentsGiveTheGeneralSumsBitForBit) {
  auto same = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const float nz = -0.0f;
  const glm::quat plain(1, 0, 0, 0);
  const glm::quat turned = glm::normalize(glm::quat(0.9f, 0.1f, -0.3f, 0.2f));
  struct Case {
    glm::vec3 parentPos;
    glm::quat parentRot;
    glm::vec3 parentScale;
    glm::vec3 local;
    glm::quat localRot;
  };
  const Case cases[] = {
      {{1, 2, 3}, plain, {1, 1, 1}, {0.5f, -2, 4}, plain},
      {{0, 0, 0}, plain, {1, 1, 1}, {nz, 0, nz}, glm::quat(1, nz, 0, nz)},
      {{nz, 0, 5}, plain, {1, 1, 1}, {nz, nz, 0}, glm::quat(nz, 1, 0, 0)},
      {{0, 0, 0}, glm::quat(1, nz, 0, 0), {1, 1, 1}, {nz, 1, 2}, turned},
      {{3, 0, 0}, plain, {2, 1, 1}, {1, nz, 2}, turned},
      {{3, 1, 0}, turned, {1, 1, 1}, {1, 0, 2}, plain},
      {{-1, 0, 0}, plain, {1, 1, 1}, {1, 0, 2}, turned},
  };
  for (const Case& c : cases) {
    Scene scene;
    GameObject* parent = scene.CreateObject("p");
    GameObject* child = scene.CreateObject("c", parent);
    parent->transform().SetLocalPosition(c.parentPos);
    parent->transform().SetLocalRotation(c.parentRot);
    parent->transform().SetLocalScale(c.parentScale);
    child->transform().SetLocalPosition(c.local);
    child->transform().SetLocalRotation(c.localRot);
    const glm::vec3 position = c.parentPos + c.parentRot * (c.parentScale * c.local);
    const glm::quat rotation = c.parentRot * c.localRot;
    EXPECT_TRUE(same(child->transform().position(), position));
    EXPECT_TRUE(same(child->transform().rotation(), rotation));

    // Writing back a world pose: the local pose is the parent's inverse applied.
    const glm::vec3 world = position + glm::vec3(nz, 0.25f, 0);
    const glm::quat inverse = glm::inverse(c.parentRot);
    const glm::vec3 unrotated = inverse * (world - c.parentPos);
    const glm::vec3 local = unrotated / c.parentScale;
    child->transform().SetWorldPoseUnlisted(world, rotation);
    EXPECT_TRUE(same(child->transform().localPosition(), local));
    EXPECT_TRUE(same(child->transform().localRotation(), inverse * rotation));
    const glm::vec3 zero(0.0f, 0.0f, nz);
    child->transform().SetWorldPoseUnlisted(c.parentPos + zero, plain);
    EXPECT_TRUE(same(child->transform().localPosition(), inverse * (c.parentPos + zero - c.parentPos) / c.parentScale));
    EXPECT_TRUE(same(child->transform().localRotation(), inverse * plain));
  }
}

TEST(TransformTest, EulerAnglesInDegrees) {
  // A quarter turn about the vertical axis maps +x to -z.
  const glm::quat q = Transform::FromEuler({0, 90, 0});
  ExpectNear(q * glm::vec3(1, 0, 0), {0, 0, -1});
  const glm::vec3 cases[] = {{0, 90, 0}, {0, 0, 180}, {10, 20, 30}, {0, 359, 0}, {350, 45, 5}};
  for (glm::vec3 e : cases) ExpectNear(Transform::ToEuler(Transform::FromEuler(e)), e);
  // The view's roll about z composes with a turn about y as z first, then x, then y.
  const glm::quat zy = Transform::FromEuler({0, 90, 90});
  ExpectNear(zy * glm::vec3(1, 0, 0), Transform::FromEuler({0, 90, 0}) * glm::vec3(0, 1, 0));
}

}  // namespace
}  // namespace rr
