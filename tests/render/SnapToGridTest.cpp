/*
 * Moves a parent to several positions and checks that the component on its child shifts only the
 * child, so that the parent's position rounded to the 1/PPU grid shows in the child's local x and
 * y. The child keeps its starting offset from the rounded point, and its depth is left alone.
 */
#include <gtest/gtest.h>

#include "camera/SnapToGrid.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace rr {
namespace {

TEST(SnapToGrid, SnapsTheParentToTheGridAndKeepsTheChildsDepth) {
  Log::SetQuiet(true);
  Scene scene;
  GameObject* parent;
  SnapToGrid* snap;
  {
    Scene::BuildScope b(scene);
    parent = scene.CreateObject("ladder");
    GameObject* child = scene.CreateObject("sprite", parent);
    child->transform().SetLocalPosition({0.3f, -0.5f, -0.25f});
    snap = child->AddComponent<SnapToGrid>();
  }
  struct Case {
    float ppu;
    glm::vec2 parent;
    glm::vec2 local;
  };
  const Case cases[] = {
      // 0.1 × 7 = 0.7 → 1: the child sits 1/7 − 0.1 right of its start.
      {7, {0.1f, 0}, {1.0f / 7 - 0.1f + 0.3f, -0.5f}},
      // Exact halves go to the even cell: 2.5 → 2 and 3.5 → 4.
      {2, {1.25f, 1.75f}, {1.0f - 1.25f + 0.3f, 2.0f - 1.75f - 0.5f}},
      {2, {-1.25f, 0.5f}, {-1.0f + 1.25f + 0.3f, 0.5f - 0.5f - 0.5f}},
      {20, {3.7333f, -2.0f}, {75.0f / 20 - 3.7333f + 0.3f, -0.5f}},
  };
  // The cases share one scene, so a frame must start from the first offset, not the one the last
  // case left. In the last case 3.7333 × 20 = 74.666 → 75, which puts x at 3.75 − 3.7333 + 0.3 =
  // 0.3167.
  for (const Case& c : cases) {
    snap->PPU = c.ppu;
    parent->transform().SetPosition({c.parent, 4});
    scene.RunFrame(1.0f / 60);
    const glm::vec3 p = snap->transform().localPosition();
    EXPECT_NEAR(p.x, c.local.x, 1e-5f) << c.ppu << " " << c.parent.x;
    EXPECT_NEAR(p.y, c.local.y, 1e-5f) << c.ppu << " " << c.parent.y;
    EXPECT_EQ(p.z, -0.25f);
    // The parent itself never moves; the child lands on the grid.
    EXPECT_EQ(parent->transform().position(), glm::vec3(c.parent, 4));
  }
  EXPECT_EQ(snap->initPos, glm::vec3(0.3f, -0.5f, -0.25f));
}

}  // namespace
}  // namespace rr
