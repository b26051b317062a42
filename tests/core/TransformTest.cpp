#include <gtest/gtest.h>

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
